#include "wav_file.h"

#include <windows.h>

#include <cstring>

#include "analysis/audio_file.h"

namespace wav {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint32_t kHeaderBytes = 44;

void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

// The command line's names are in the ANSI code page; the reader takes UTF-8.
static std::string AnsiToUtf8(const std::string& ansi) {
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

namespace {

void WriteHeader(Writer* w) {
  unsigned char h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + w->dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, static_cast<std::uint16_t>(w->channels));
  Put32(h + 24, static_cast<std::uint32_t>(w->rate));
  Put32(h + 28, static_cast<std::uint32_t>(w->rate * w->channels * 2));
  Put16(h + 32, static_cast<std::uint16_t>(w->channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, w->dataBytes);
  std::fseek(w->file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, w->file);
}

}  // namespace

bool Create(Writer* w, const std::string& path, int rate, int channels) {
  w->file = std::fopen(path.c_str(), "wb");
  if (w->file == nullptr) return false;
  w->rate = rate;
  w->channels = channels;
  w->dataBytes = 0;
  WriteHeader(w);
  std::fflush(w->file);
  return true;
}

void Append(Writer* w, const std::int16_t* samples, std::int64_t frames) {
  if (w->file == nullptr || frames <= 0) return;
  size_t count = static_cast<size_t>(frames) * w->channels;
  std::vector<unsigned char> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) Put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  std::fseek(w->file, 0, SEEK_END);
  std::fwrite(bytes.data(), 1, bytes.size(), w->file);
  w->dataBytes += static_cast<std::uint32_t>(bytes.size());
  WriteHeader(w);
  std::fflush(w->file);
}

void Finish(Writer* w) {
  if (w->file == nullptr) return;
  std::fclose(w->file);
  w->file = nullptr;
}

}  // namespace wav
