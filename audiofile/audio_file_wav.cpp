// WAV: RIFF chunks walked until both fmt and data are known, then the data
// chunk read in blocks. PCM 8 (unsigned), 16, 24 and 32-bit, IEEE float 32
// and 64-bit, plain or WAVE_FORMAT_EXTENSIBLE.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

constexpr std::uint32_t kTagPcm = 0x0001;
constexpr std::uint32_t kTagFloat = 0x0003;
constexpr std::uint32_t kTagExtensible = 0xFFFE;
// The sub-format GUID of an extensible fmt names the format tag in its first
// two bytes. Its tail is not checked: some writers leave it zero, and the
// samples are laid out by the tag alone.
constexpr int kMaxChannels = 8;

class WavDecoder : public Decoder {
 public:
  WavDecoder(Source* src, bool isFloat, int bytes, int channels, std::int64_t frames,
             bool truncated)
      : src_(src), float_(isFloat), bytes_(bytes), channels_(channels), left_(frames),
        truncated_(truncated) {
    raw_.resize(static_cast<std::size_t>(kMaxBlock * bytes * channels));
  }

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string*) override {
    const std::int64_t frames = std::min(maxFrames, left_);
    if (frames <= 0) return 0;
    const std::size_t frameBytes = static_cast<std::size_t>(bytes_ * channels_);
    const std::size_t got = src_->Read(raw_.data(), static_cast<std::size_t>(frames) * frameBytes);
    const std::int64_t whole = static_cast<std::int64_t>(got / frameBytes);
    if (whole < frames) {
      // The file ended (or shrank) before the data its header promised.
      truncated_ = true;
      left_ = 0;
    } else {
      left_ -= whole;
    }
    Convert(raw_.data(), whole * channels_, out);
    return whole;
  }

  bool truncated() const override { return truncated_; }

 private:
  void Convert(const std::uint8_t* p, std::int64_t n, float* out) const {
    if (!float_ && bytes_ == 2) {
      // Most files: 16-bit samples, always within -1..1, in a loop of their own.
      for (std::int64_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(Le16(p + 2 * i)) * (1.0f / 32768.0f);
      return;
    }
    for (std::int64_t i = 0; i < n; ++i, p += bytes_) {
      float v;
      if (float_ && bytes_ == 4) {
        float f;
        std::memcpy(&f, p, 4);  // stored little-endian, as every platform of ours is
        v = f;
      } else if (float_) {
        double d;
        std::memcpy(&d, p, 8);
        v = static_cast<float>(d);
      } else if (bytes_ == 1) {
        v = (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
      } else if (bytes_ == 2) {
        v = static_cast<std::int16_t>(Le16(p)) * (1.0f / 32768.0f);
      } else if (bytes_ == 3) {
        const std::int32_t s = static_cast<std::int32_t>(
            (p[0] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[2]) << 24)) >> 8;
        v = static_cast<float>(s) * (1.0f / 8388608.0f);
      } else {
        v = static_cast<float>(static_cast<std::int32_t>(Le32(p)) * (1.0 / 2147483648.0));
      }
      // Float files may hold overs and even NaN.
      out[i] = Bounded(v);
    }
  }

  Source* src_;
  bool float_;
  int bytes_;
  int channels_;
  std::int64_t left_;
  bool truncated_;
  std::vector<std::uint8_t> raw_;
};

}  // namespace

std::unique_ptr<Decoder> OpenWav(Source* src, Info* info, std::string* error) {
  const std::int64_t size = src->size();
  std::uint8_t fmt[40] = {};
  std::uint32_t fmtSize = 0;
  bool haveFmt = false;
  std::int64_t dataAt = -1;
  std::int64_t dataSize = 0;
  // The RIFF size field is often wrong (streams, cut files): the file's own
  // size bounds the walk instead.
  std::int64_t pos = 12;
  while (pos + 8 <= size && !(haveFmt && dataAt >= 0)) {
    std::uint8_t h[8];
    if (!src->Seek(pos) || src->Read(h, 8) != 8) break;
    const std::uint32_t len = Le32(h + 4);
    const std::int64_t body = pos + 8;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (len < 16) {
        *error = "WAV: fmt chunk too short";
        return nullptr;
      }
      if (body + len > size) {
        *error = "WAV: fmt chunk runs past the end of the file";
        return nullptr;
      }
      fmtSize = std::min<std::uint32_t>(len, sizeof fmt);
      if (src->Read(fmt, fmtSize) != fmtSize) break;
      haveFmt = true;
    } else if (std::memcmp(h, "data", 4) == 0 && dataAt < 0) {
      dataAt = body;
      dataSize = len;
      // A size of 0 after the fmt chunk: a header its writer never
      // finished (a recording cut off); the audio runs to the end.
      if (len == 0 && haveFmt) dataSize = size - body;
    }
    // Chunks are padded to an even size; 64-bit arithmetic, so no size wraps.
    pos = body + len + (len & 1);
  }
  if (!haveFmt) {
    *error = "WAV: no fmt chunk";
    return nullptr;
  }
  std::uint32_t tag = Le16(fmt);
  const int channels = static_cast<int>(Le16(fmt + 2));
  const std::uint32_t rate = Le32(fmt + 4);
  const std::uint32_t blockAlign = Le16(fmt + 12);
  const std::uint32_t bits = Le16(fmt + 14);
  if (tag == kTagExtensible) {
    if (fmtSize < 40 || Le16(fmt + 16) < 22) {
      *error = "WAV: extensible fmt chunk too short";
      return nullptr;
    }
    tag = Le16(fmt + 24);
  }
  if (tag != kTagPcm && tag != kTagFloat) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "WAV: unsupported codec (format tag 0x%04X)",
                  static_cast<unsigned>(tag));
    *error = buf;
    return nullptr;
  }
  if (channels < 1 || channels > kMaxChannels) {
    *error = "WAV: " + std::to_string(channels) + " channels (1 to 8 are read)";
    return nullptr;
  }
  if (rate == 0 || rate > 0x7FFFFFFF) {
    *error = "WAV: sample rate " + std::to_string(rate);
    return nullptr;
  }
  // The container's size per sample: what the block align says, which must
  // hold the bits (24 valid bits in a 32-bit container are read as 32).
  const std::uint32_t bytes = blockAlign / static_cast<std::uint32_t>(channels);
  const bool isFloat = tag == kTagFloat;
  const bool sizeOk = isFloat ? (bytes == 4 || bytes == 8) : (bytes >= 1 && bytes <= 4);
  if (bits == 0 || !sizeOk || bytes * channels != blockAlign || bits > bytes * 8) {
    *error = "WAV: unsupported sample size (" + std::to_string(bits) + " bits, block align " +
             std::to_string(blockAlign) + " for " + std::to_string(channels) + " channels)";
    return nullptr;
  }
  if (dataAt < 0) {
    *error = "WAV: no data chunk";
    return nullptr;
  }
  const std::int64_t avail = std::max<std::int64_t>(0, size - dataAt);
  const bool truncated = dataSize > avail;
  const std::int64_t frames = std::min(dataSize, avail) / blockAlign;
  if (!src->Seek(dataAt)) {
    *error = "WAV: cannot seek to the data";
    return nullptr;
  }
  info->format = Format::kWav;
  info->channels = channels;
  info->sampleRate = static_cast<int>(rate);
  info->frames = frames;
  info->codec = (isFloat ? "IEEE float " : "PCM ") + std::to_string(bytes * 8) + "-bit";
  return std::unique_ptr<Decoder>(
      new WavDecoder(src, isFloat, static_cast<int>(bytes), channels, frames, truncated));
}

}  // namespace audiofile
