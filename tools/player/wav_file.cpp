#include "wav_file.h"

#include <cstring>

namespace wav {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
// WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of the
// sub-format GUID that follows the basic fields.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kHeaderBytes = 44;

std::uint32_t U32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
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

bool Read(const std::string& path, Track* track, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(error, "cannot open " + path);
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);

  if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) != 0 ||
      std::memcmp(&bytes[8], "WAVE", 4) != 0)
    return Fail(error, path + " is not a WAV file");
  bool haveFormat = false;
  int channels = 0, rate = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const unsigned char* head = &bytes[at];
    std::uint32_t size = U32(head + 4);
    size_t body = at + 8;
    size_t available = bytes.size() - body;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || available < 16) return Fail(error, path + ": short format chunk");
      const unsigned char* fmt = &bytes[body];
      std::uint16_t tag = U16(fmt);
      if (tag == kFormatExtensible && size >= 26 && available >= 26) tag = U16(fmt + 24);
      channels = U16(fmt + 2);
      rate = static_cast<int>(U32(fmt + 4));
      int bits = U16(fmt + 14);
      if (tag != kFormatPcm || bits != 16 || (channels != 1 && channels != 2) || rate <= 0)
        return Fail(error, path + ": only 16-bit PCM, mono or stereo, is played");
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, path + ": data before format");
      size_t take = size < available ? size : available;
      size_t frameBytes = 2 * static_cast<size_t>(channels);
      take -= take % frameBytes;
      track->rate = rate;
      track->channels = channels;
      track->samples.resize(take / 2);
      for (size_t i = 0; i < take / 2; ++i)
        track->samples[i] = static_cast<std::int16_t>(U16(&bytes[body + 2 * i]));
      return true;
    }
    // Chunks are padded to an even length.
    size_t next = body + static_cast<size_t>(size) + (size & 1);
    if (next <= at) break;
    at = next;
  }
  return Fail(error, path + ": no audio data");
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
