// The WAV writer: the canonical header rewritten after each append.
#include <cerrno>
#include <cstring>
#include <vector>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

// 12 bytes of RIFF and WAVE ids and size, 24 of fmt chunk, 8 of data chunk header; the samples
// start right behind.
constexpr std::uint32_t kHeaderBytes = 44;
// The RIFF size (data + 36) must fit in 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFu - 36;

// Low byte first whatever the machine's own order: 0x1234 is stored as 34 12.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

WavWriter::WavWriter() = default;
WavWriter::~WavWriter() { Close(); }

bool WavWriter::Create(const std::string& path, int sampleRate, int channels, std::string* error) {
  // Before the checks, so even a refused Create ends the file open until now.
  Close();
  if (sampleRate <= 0 || channels < 1 || channels > 8) {
    if (error) *error = "a WAV needs a rate and 1 to 8 channels";
    return false;
  }
  std::FILE* f = OpenUtf8(path, "wb");
  if (!f) {
    if (error) *error = std::string("cannot create: ") + std::strerror(errno);
    return false;
  }
  file_ = f;
  rate_ = sampleRate;
  channels_ = channels;
  dataBytes_ = 0;
  // Size 0 for now: the file is a whole WAV without frames before the first Append.
  if (!WriteHeader()) {
    if (error) *error = "cannot write";
    Close();
    return false;
  }
  return true;
}

// Leaves the position at byte 44, behind the header, and flushes so that other readers of the file
// see the new sizes.
bool WavWriter::WriteHeader() {
  std::uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes_);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<std::uint32_t>(channels_));
  Put32(h + 24, static_cast<std::uint32_t>(rate_));
  Put32(h + 28, static_cast<std::uint32_t>(rate_ * channels_ * 2));
  Put16(h + 32, static_cast<std::uint32_t>(channels_ * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes_);
  std::FILE* f = static_cast<std::FILE*>(file_);
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h &&
         std::fflush(f) == 0;
}

bool WavWriter::Append(const std::int16_t* samples, std::int64_t frames) {
  if (!file_ || frames < 0) return false;
  if (frames == 0) return true;
  const std::uint64_t count = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels_);
  // Summed in 64 bits, before anything is written: with 4294967200 bytes held, 20 stereo frames
  // (80 bytes) pass the limit of 4294967259 and are refused whole.
  if (dataBytes_ + 2 * count > kMaxDataBytes) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(2 * count));
  for (std::size_t i = 0; i < count; ++i)
    Put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  std::FILE* f = static_cast<std::FILE*>(file_);
  // WriteHeader left the position at the first sample; without this seek a second block would
  // overwrite the first.
  if (std::fseek(f, 0, SEEK_END) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    return false;
  dataBytes_ += static_cast<std::uint32_t>(bytes.size());
  return WriteHeader();
}

// Needs no last header, as Append has written it. The null pointer makes a second Close do nothing
// and a later Append fail.
void WavWriter::Close() {
  if (file_) std::fclose(static_cast<std::FILE*>(file_));
  file_ = nullptr;
}

}  // namespace audiofile
