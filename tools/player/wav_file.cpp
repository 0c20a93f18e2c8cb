#include "wav_file.h"

#include <windows.h>

#include "audiofile/audio_file.h"

namespace wav {

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
  const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  if (wide <= 0) return ansi;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &w[0], wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return ansi;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(bytes - 1));
  return utf8;
}

bool Read(const std::string& path, Track* track, std::string* error) {
  audiofile::Reader reader;
  std::string why;
  if (!reader.Open(AnsiToUtf8(path), &why)) return Fail(error, path + ": " + why);
  const audiofile::Info& info = reader.info();
  if (info.channels > 2) return Fail(error, path + ": only mono or stereo is played");
  track->rate = info.sampleRate;
  track->channels = info.channels;
  track->samples.clear();
  constexpr std::int64_t kBlock = 4096;
  std::vector<std::int16_t> block(static_cast<size_t>(kBlock * info.channels));
  std::int64_t n;
  while ((n = reader.ReadInt16(block.data(), kBlock)) > 0)
    track->samples.insert(track->samples.end(), block.begin(), block.begin() + n * info.channels);
  if (n < 0) return Fail(error, path + ": " + reader.error());
  if (track->samples.empty()) return Fail(error, path + ": no audio data");
  return true;
}

}  // namespace wav
