// The reader's insides, shared by its front ends: the byte source a file or
// a memory block is read through, and the decoder each format opens.
// Not for users of the reader: they include audio_file.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// The front ends. Each reads its header from the source (positioned at 0),
// fills `info` and returns a decoder, or returns null with the reason.
std::unique_ptr<Decoder> OpenWav(Source* src, Info* info, std::string* error);
std::unique_ptr<Decoder> OpenMp3(Source* src, Info* info, std::string* error);
std::unique_ptr<Decoder> OpenOgg(Source* src, Info* info, std::string* error);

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
