// The reader's insides, shared by its front ends: the byte source a file or
// a memory block is read through, and the decoder each format opens.
// Not for users of the reader: they include audio_file.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audiofile/audio_file.h"

namespace audiofile {

// Opens a file by its UTF-8 name (the wide API on Windows); null on failure
// with errno set.
std::FILE* OpenUtf8(const std::string& path, const char* mode);

// Bytes from a file or from memory, read in order with seeks; never more
// than the caller asks for, never past the end.
class Source {
 public:
  // Opens a file; on failure says why: missing, a directory, unreadable, empty.
  static std::unique_ptr<Source> OpenFile(const std::string& path, std::string* error);
  // The bytes must outlive the source.
  static std::unique_ptr<Source> FromMemory(const void* data, std::size_t size);
  ~Source();

  // Returns the bytes read: fewer than `n` only at the end of the file.
  std::size_t Read(void* dst, std::size_t n);
  bool Seek(std::int64_t pos);
  std::int64_t Tell() const { return pos_; }
  std::int64_t size() const { return size_; }

  // One of these is set: the open file (for stb_vorbis) or the bytes.
  std::FILE* file() const { return file_; }
  const std::uint8_t* memory() const { return memory_; }

 private:
  Source() = default;
  std::FILE* file_ = nullptr;
  const std::uint8_t* memory_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
};

// An opened track's decoder: hands out interleaved float frames in blocks.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to `maxFrames` frames (1 <= maxFrames <= kMaxBlock); 0 at the end,
  // -1 on a decode error with the reason in `error`.
  virtual std::int64_t Read(float* out, std::int64_t maxFrames, std::string* error) = 0;
  virtual bool truncated() const { return false; }
  // The frames handed out before the first damage skipped, -1 for none.
  virtual std::int64_t damagedAt() const { return -1; }
};

// The largest block a decoder is asked for: the reader splits larger reads.
constexpr std::int64_t kMaxBlock = 4096;

// Decoded interleaved frames waiting to be handed out, for the decoders
// whose library yields a whole frame or packet at a time.
class PcmQueue {
 public:
  void SetChannels(int channels) { channels_ = channels; }
  // Where a decoder appends its samples.
  std::vector<float>& tail() { return pcm_; }
  std::int64_t frames() const {
    return static_cast<std::int64_t>(pcm_.size() - taken_) / channels_;
  }
  // Moves up to `n` frames to `out`; returns how many.
  std::int64_t Take(float* out, std::int64_t n) {
    n = std::min(n, frames());
    std::copy_n(pcm_.begin() + static_cast<long>(taken_), n * channels_, out);
    taken_ += static_cast<std::size_t>(n * channels_);
    if (taken_ == pcm_.size()) {
      pcm_.clear();
      taken_ = 0;
    }
    return n;
  }

 private:
  std::vector<float> pcm_;
  std::size_t taken_ = 0;
  int channels_ = 1;
};

// The front ends. Each reads its header from the source (positioned at 0),
// fills `info` and returns a decoder, or returns null with the reason.
std::unique_ptr<Decoder> OpenWav(Source* src, Info* info, std::string* error);
std::unique_ptr<Decoder> OpenMp3(Source* src, Info* info, std::string* error);
std::unique_ptr<Decoder> OpenOgg(Source* src, Info* info, std::string* error);
// Natively only: libFLAC and libopusfile.
std::unique_ptr<Decoder> OpenFlac(Source* src, Info* info, std::string* error);
std::unique_ptr<Decoder> OpenOpus(Source* src, Info* info, std::string* error);
// The formats each platform decodes its own way (MP3, FLAC, Opus, AAC in
// MP4 or ADTS, WMA): Media Foundation first on Windows, the libraries
// above natively. The error names the format, e.g. "AAC: no decoder on
// this system".
std::unique_ptr<Decoder> OpenPlatform(Format format, Source* src, Info* info, std::string* error);
// The format's name in errors: "FLAC", "AAC", ...
const char* FormatName(Format format);
// An MP4 file's audio codec as named in errors: "AAC", "ALAC", or "MP4"
// when its sample description cannot be found. Moves the source.
const char* Mp4Codec(Source* src);

// A tempo tag's value (ID3 TBPM, Vorbis BPM): digits and one point in
// whatever text encoding; 0 when it holds no tempo.
double ParseTempoTag(const std::uint8_t* text, std::size_t n);

// A decoded sample held to the reader's [-1, 1]; NaN becomes silence.
inline float Bounded(float v) {
  if (v >= -1.0f && v <= 1.0f) return v;
  return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : 0.0f;
}

// Little-endian fields.
inline std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace audiofile
