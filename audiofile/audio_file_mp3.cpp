// MP3: the ID3v2 tag skipped (its TBPM kept), the first frame found and
// parsed here, the Xing/Info frame dropped, then whole frames handed to the
// platform's decoder and its output trimmed by the encoder's delay (from the
// LAME tag) and the decoder's, and cut at the length the tag gives, so that
// every platform puts the first sample of the track at the same place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audiofile/audio_file_codec.h"
#include "audiofile/audio_file_mp3.h"

namespace audiofile {

namespace {

// The synthesis filter bank's delay of a standard layer III decoder (the
// 528 + 1 samples that LAME's tag and decoders agree on). Both our decoders
// have it and both trim nothing themselves.
constexpr int kDecoderDelay = 529;
// How far past the tags the first frame is looked for: some files carry a
// little junk there, beyond that it is not an MP3.
constexpr std::int64_t kSyncSearchBytes = 64 * 1024;
constexpr int kMaxFrameBytes = 2048;
constexpr std::int64_t kId3v1Bytes = 128;  // 144000 * 320 / 32000 + 1 = 1441 at most

const int kKbpsMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kKbpsMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint32_t SyncSafe(const std::uint8_t* p) {
  return ((p[0] & 0x7F) << 21) | ((p[1] & 0x7F) << 14) | ((p[2] & 0x7F) << 7) | (p[3] & 0x7F);
}

// Walks one ID3v2 tag starting at `at` and returns where it ends, or `at`
// when there is none. Frames are skipped by their sizes; TBPM is read.
std::int64_t SkipId3v2(Source* src, std::int64_t at, double* bpm) {
  std::uint8_t h[10];
  if (!src->Seek(at) || src->Read(h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0 ||
      h[3] < 2 || h[3] > 4 || (h[6] | h[7] | h[8] | h[9]) & 0x80) {
    return at;
  }
  const int major = h[3];
  const std::int64_t end = at + 10 + SyncSafe(h + 6) + ((h[5] & 0x10) ? 10 : 0);
  std::int64_t pos = at + 10;
  if (major >= 3 && (h[5] & 0x40)) {  // an extended header
    std::uint8_t e[4];
    if (src->Read(e, 4) != 4) return end;
    pos += major == 4 ? SyncSafe(e) : Be32(e) + 4;
  }
  const int idBytes = major == 2 ? 3 : 4;
  const int headBytes = major == 2 ? 6 : 10;
  while (pos + headBytes <= end) {
    std::uint8_t f[10];
    if (!src->Seek(pos) || src->Read(f, headBytes) != static_cast<std::size_t>(headBytes)) break;
    if (f[0] == 0) break;  // padding
    const std::uint32_t len = major == 2 ? (f[3] << 16) | (f[4] << 8) | f[5]
                              : major == 4 ? SyncSafe(f + 4) : Be32(f + 4);
    const std::int64_t body = pos + headBytes;
    if (body + len > end) break;
    if (std::memcmp(f, major == 2 ? "TBP" : "TBPM", idBytes) == 0) {
      std::uint8_t text[64];
      const std::size_t n = std::min<std::size_t>(len, sizeof text);
      if (src->Read(text, n) == n) *bpm = ParseTempoTag(text, n);
    }
    pos = body + len;
  }
  return end;
}

// Where the audio ends: before an ID3v1 tag and an APEv2 tag at the end.
std::int64_t AudioEnd(Source* src, std::int64_t start) {
  std::int64_t end = src->size();
  std::uint8_t t[32];
  if (end - start >= kId3v1Bytes && src->Seek(end - kId3v1Bytes) && src->Read(t, 3) == 3 &&
      std::memcmp(t, "TAG", 3) == 0) {
    end -= kId3v1Bytes;
  }
  if (end - start >= 32 && src->Seek(end - 32) && src->Read(t, 32) == 32 &&
      std::memcmp(t, "APETAGEX", 8) == 0) {
    const std::int64_t size = Le32(t + 12) + ((t[23] & 0x80) ? 32 : 0);
    if (size <= end - start) end -= size;
  }
  return end;
}

bool SameStream(const Mp3Frame& a, const Mp3Frame& b) {
  return a.version == b.version && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

class Mp3Decoder : public Decoder {
 public:
  Mp3Decoder(Source* src, const Mp3Frame& first, std::unique_ptr<Mp3Codec> codec,
             std::int64_t pos, std::int64_t end, std::int64_t skip, std::int64_t total,
             std::int64_t tagFrames)
      : src_(src), first_(first), codec_(std::move(codec)), pos_(pos), end_(end), skip_(skip),
        left_(total), tagFrames_(tagFrames) {}

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string* error) override {
    const int ch = first_.channels;
    // At the length the tag gives, frames are still read until they show
    // whether the stream goes on past what the tag counts.
    while ((left_ == 0 || Ready() < maxFrames) && !eof_) {
      if (!DecodeNext(error)) return -1;
    }
    std::int64_t n = std::min<std::int64_t>(Ready(), maxFrames);
    if (left_ >= 0) {
      n = std::min(n, left_);
      left_ -= n;
    }
    std::copy_n(pcm_.begin() + static_cast<long>(taken_), n * ch, out);
    taken_ += static_cast<std::size_t>(n * ch);
    handedOut_ += n;
    return n;
  }

  // The file ended before the length its tag gives.
  bool truncated() const override { return eof_ && left_ > 0 && Ready() == 0; }
  std::int64_t damagedAt() const override { return damagedAt_; }

 private:
  std::int64_t Ready() const {
    return static_cast<std::int64_t>(pcm_.size() - taken_) / first_.channels;
  }

  // Decodes the next frame into the queue, resynchronising over damage; at
  // the end of the audio takes what the decoder still holds and sets eof_.
  bool DecodeNext(std::string* error) {
    if (taken_ > 0) {
      pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<long>(taken_));
      taken_ = 0;
    }
    const std::size_t before = pcm_.size();
    const std::int64_t bytes = NextFrame();
    // Frames past those the tag counts (two files joined with cat) win over
    // the length it gives. Short of them, at that length, the track ends.
    // Frames found only past junk are not that: the track ends there.
    if (left_ == 0 && bytes > 0 && framesRead_ > tagFrames_ && !resynced_) left_ = -1;
    if (left_ == 0 && (bytes == 0 || resynced_)) {
      eof_ = true;
      return true;
    }
    if (bytes > 0) {
      if (!codec_->Decode(frame_, static_cast<std::size_t>(bytes), &pcm_, error)) {
        // A frame that does not decode, once others have: damage, passed
        // over (the scan may have taken junk for a header).
        if (!decodedAny_) return false;
        NoteDamage();
        error->clear();
      } else {
        decodedAny_ = true;
      }
    } else {
      if (!codec_->Flush(&pcm_, error)) return false;
      eof_ = true;
    }
    for (std::size_t i = before; i < pcm_.size(); ++i) pcm_[i] = Bounded(pcm_[i]);
    // The delays come off the front, as the decoder yields.
    const std::int64_t drop = std::min<std::int64_t>(skip_, static_cast<std::int64_t>(pcm_.size()) / first_.channels);
    if (drop > 0) {
      pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<long>(drop * first_.channels));
      skip_ -= drop;
    }
    return true;
  }

  // The bytes [at, at + n) of the audio from the scan buffer, refilled from
  // the source when they are not in it; null past the end of the audio.
  const std::uint8_t* Bytes(std::int64_t at, std::int64_t n) {
    if (at + n > end_) return nullptr;
    if (at < bufAt_ || at + n > bufAt_ + bufLen_) {
      const std::int64_t want = std::min<std::int64_t>(kScanBytes, end_ - at);
      if (!src_->Seek(at)) return nullptr;
      bufAt_ = at;
      bufLen_ = static_cast<std::int64_t>(src_->Read(buf_, static_cast<std::size_t>(want)));
      if (n > bufLen_) return nullptr;
    }
    return buf_ + (at - bufAt_);
  }

  // A frame header of our stream at `at` that fits in the audio.
  bool FrameAt(std::int64_t at, Mp3Frame* f) {
    const std::uint8_t* p = Bytes(at, 4);
    return p && ParseMp3Header(p, f) && SameStream(*f, first_) && at + f->bytes <= end_;
  }

  void NoteDamage() {
    if (damagedAt_ < 0) damagedAt_ = handedOut_ + Ready();
  }

  // Reads the next whole frame of the stream into frame_ and returns its
  // size, or 0 at the end of the audio. Past damage or junk the scan runs
  // through the buffer from one 0xFF byte to the next (never a decode
  // attempt per byte) to a header of our stream; `resynced_` tells that
  // it had to.
  std::int64_t NextFrame() {
    Mp3Frame f;
    bool skipped = false;
    for (;;) {
      if (FrameAt(pos_, &f)) break;
      // Tags inside the stream, where two files were joined: an ID3v1 tag
      // followed by a frame or an ID3v2 tag, an ID3v2 tag by its size.
      const std::uint8_t* p = Bytes(pos_, 3);
      if (p && std::memcmp(p, "TAG", 3) == 0) {
        const std::int64_t after = pos_ + kId3v1Bytes;
        const std::uint8_t* q = Bytes(after, 3);
        if (after == end_ || FrameAt(after, &f) || (q && std::memcmp(q, "ID3", 3) == 0)) {
          pos_ = after;
          continue;
        }
      }
      p = Bytes(pos_, 10);
      if (p && std::memcmp(p, "ID3", 3) == 0) {
        double ignored = 0.0;
        const std::int64_t after = SkipId3v2(src_, pos_, &ignored);
        if (after > pos_) {
          pos_ = after;
          continue;
        }
      }
      skipped = true;
      ++pos_;
      const std::uint8_t* q = Bytes(pos_, 1);
      if (!q) return 0;
      const void* sync = std::memchr(q, 0xFF, static_cast<std::size_t>(bufLen_ - (pos_ - bufAt_)));
      pos_ = sync ? bufAt_ + (static_cast<const std::uint8_t*>(sync) - buf_) : bufAt_ + bufLen_;
    }
    resynced_ = skipped;
    if (skipped) NoteDamage();
    // Counted against the tag's length: frames in sync with the one before,
    // and a frame found past junk once the next one is in sync with it
    // (junk taken for a header is followed by more junk).
    if (!skipped) framesRead_ += pendingFrame_ ? 2 : 1;
    pendingFrame_ = skipped;
    const std::uint8_t* p = Bytes(pos_, f.bytes);
    if (!p) return 0;
    std::memcpy(frame_, p, static_cast<std::size_t>(f.bytes));
    pos_ += f.bytes;
    return f.bytes;
  }

  // The scan buffer's size: a read of the source per this many bytes.
  static constexpr std::int64_t kScanBytes = 64 * 1024;

  Source* src_;
  Mp3Frame first_;
  std::unique_ptr<Mp3Codec> codec_;
  std::int64_t pos_;
  std::int64_t end_;
  std::int64_t skip_;
  std::int64_t left_;       // frames still to hand out when the tag tells the length, else -1
  std::int64_t tagFrames_;  // the frames the tag counts; -1 when it counts none
  std::int64_t framesRead_ = 0;
  std::int64_t handedOut_ = 0;
  std::int64_t damagedAt_ = -1;
  bool resynced_ = false;    // the last frame was found past junk
  bool pendingFrame_ = false;  // ... and is not yet counted in framesRead_
  bool decodedAny_ = false;
  bool eof_ = false;
  std::vector<float> pcm_;
  std::size_t taken_ = 0;
  std::uint8_t frame_[kMaxFrameBytes];
  std::uint8_t buf_[kScanBytes];
  std::int64_t bufAt_ = 0, bufLen_ = 0;
};

}  // namespace

bool ParseMp3Header(const std::uint8_t* p, Mp3Frame* f) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int ver = (p[1] >> 3) & 3;     // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const int layer = (p[1] >> 1) & 3;   // 1: layer III
  const int rateIdx = (p[2] >> 2) & 3;
  const int kbpsIdx = p[2] >> 4;
  if (ver == 1 || layer != 1 || rateIdx == 3 || kbpsIdx == 0 || kbpsIdx == 15) return false;
  const bool mpeg1 = ver == 3;
  f->version = mpeg1 ? 10 : ver == 2 ? 20 : 25;
  f->sampleRate = kRates[mpeg1 ? 0 : ver == 2 ? 1 : 2][rateIdx];
  f->channels = (p[3] >> 6) == 3 ? 1 : 2;
  f->kbps = (mpeg1 ? kKbpsMpeg1 : kKbpsMpeg2)[kbpsIdx];
  const int padding = (p[2] >> 1) & 1;
  f->bytes = (mpeg1 ? 144000 : 72000) * f->kbps / f->sampleRate + padding;
  f->samples = mpeg1 ? 1152 : 576;
  f->sideInfoBytes = mpeg1 ? (f->channels == 1 ? 17 : 32) : (f->channels == 1 ? 9 : 17);
  return true;
}

std::unique_ptr<Decoder> OpenMp3(Source* src, Info* info, std::string* error) {
  double bpm = 0.0;
  std::int64_t start = 0;
  for (int tags = 0; tags < 8; ++tags) {  // tags may be stacked
    const std::int64_t next = SkipId3v2(src, start, &bpm);
    if (next == start) break;
    start = next;
  }
  const std::int64_t end = AudioEnd(src, start);
  // The first frame: a header whose successor (or the end of the audio)
  // sits where its length says.
  std::uint8_t buf[kMaxFrameBytes];
  Mp3Frame first;
  std::int64_t at = -1;
  for (std::int64_t pos = start; pos + 4 <= end && pos < start + kSyncSearchBytes; ++pos) {
    std::uint8_t h[4];
    if (!src->Seek(pos) || src->Read(h, 4) != 4) break;
    if (!ParseMp3Header(h, &first)) continue;
    const std::int64_t next = pos + first.bytes;
    Mp3Frame second;
    std::uint8_t h2[4];
    if (next == end || (next + 4 <= end && src->Seek(next) && src->Read(h2, 4) == 4 &&
                        ParseMp3Header(h2, &second) && SameStream(first, second))) {
      at = pos;
      break;
    }
  }
  if (at < 0 || at + first.bytes > end) {
    *error = "MP3: no MPEG layer III frames found";
    return nullptr;
  }
  if (!src->Seek(at) || src->Read(buf, static_cast<std::size_t>(first.bytes)) !=
                            static_cast<std::size_t>(first.bytes)) {
    *error = "MP3: cannot read the first frame";
    return nullptr;
  }
  // A Xing/Info frame (or Fraunhofer's VBRI) carries no audio: drop it, and
  // take the encoder's delay and padding from a LAME tag behind it.
  std::int64_t audioAt = at;
  std::int64_t skip = kDecoderDelay;
  std::int64_t total = -1;
  std::int64_t tagFrames = -1;
  const std::uint8_t* x = buf + 4 + first.sideInfoBytes;
  const std::uint8_t* frameEnd = buf + first.bytes;
  if (x + 8 <= frameEnd && (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0)) {
    audioAt = at + first.bytes;
    const std::uint32_t flags = Be32(x + 4);
    const std::uint8_t* p = x + 8;
    std::int64_t frames = -1;
    if ((flags & 1) && p + 4 <= frameEnd) frames = Be32(p);
    p += (flags & 1) ? 4 : 0;
    p += (flags & 2) ? 4 : 0;
    p += (flags & 4) ? 100 : 0;
    p += (flags & 8) ? 4 : 0;
    if (p + 24 <= frameEnd && (std::memcmp(p, "LAME", 4) == 0 || std::memcmp(p, "Lavc", 4) == 0 ||
                               std::memcmp(p, "Lavf", 4) == 0)) {
      const int delay = (p[21] << 4) | (p[22] >> 4);
      const int padding = ((p[22] & 0x0F) << 8) | p[23];
      skip += delay;
      if (frames > 0) {
        total = std::max<std::int64_t>(0, frames * first.samples - delay - padding);
        tagFrames = frames;
      }
    }
  } else if (buf + 4 + 32 + 4 <= frameEnd && std::memcmp(buf + 4 + 32, "VBRI", 4) == 0) {
    audioAt = at + first.bytes;
  }
  std::unique_ptr<Mp3Codec> codec = OpenMp3Codec(first, error);
  if (!codec) return nullptr;
  if (!src->Seek(audioAt)) {
    *error = "MP3: cannot seek to the audio";
    return nullptr;
  }
  info->format = Format::kMp3;
  info->channels = first.channels;
  info->sampleRate = first.sampleRate;
  info->frames = total;
  info->tagBpm = bpm;
  info->codec = "MP3";
  return std::unique_ptr<Decoder>(
      new Mp3Decoder(src, first, std::move(codec), audioAt, end, skip, total, tagFrames));
}

}  // namespace audiofile
