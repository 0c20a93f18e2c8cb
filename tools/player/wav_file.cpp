/*
 * Loads a whole audio file into a Track and converts file names for the reader on the way. Read
 * touches the caller's track only after every check has passed, so a failed call leaves it as it
 * was.
 */
#include "wav_file.h"

#include <windows.h>

#include <utility>

#include "audiofile/read_all.h"

namespace wav {

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
  const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  // A length of -1 makes both conversions count the terminating null, so 0 can only mean failure;
  // the name then goes back unconverted.
  if (wide <= 0) return ansi;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &w[0], wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return ansi;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
  // Drops the counted null: "a.wav" converts to 6 bytes and keeps 5.
  utf8.resize(static_cast<size_t>(bytes - 1));
  return utf8;
}

bool Read(const std::string& path, Track* track, std::string* error) {
  audiofile::Pcm16 pcm;
  std::string why;
  if (!audiofile::ReadAll(AnsiToUtf8(path), &pcm, &why)) return Fail(error, path + ": " + why);
  if (pcm.channels > 2) return Fail(error, path + ": only mono or stereo is played");
  if (pcm.samples.empty()) return Fail(error, path + ": no audio data");
  track->rate = pcm.rate;
  track->channels = pcm.channels;
  track->samples = std::move(pcm.samples);
  return true;
}

}  // namespace wav
