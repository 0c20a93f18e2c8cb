// The reader: picks the front end from the file's first bytes, then hands
// out the decoder's blocks as float, 16-bit or mono frames.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

// Turns a path or a memory block into a stream of decoded frames. Opening sniffs up to 64 leading
// bytes, rewinds the source and lets one front end build a decoder on it; source, decoder and
// track details are then kept together in one Impl. Frames flow from the decoder through Read, and
// the 16-bit and mono reads call Read too, so they share its position, end flag and error text. A
// fresh Impl at each open clears all of that state.
struct Reader::Impl {
  // Declared before the decoder so that it is destroyed after it: the decoder reads through a raw
  // pointer to this source.
  std::unique_ptr<Source> source;
  std::unique_ptr<Decoder> decoder;
  Info info;
  std::string error;
  std::vector<float> scratch;  // one block of interleaved frames, for the converting reads
  // Set when the decoder returns 0; later reads then return 0 without asking it again.
  bool ended = false;

  bool Open(std::unique_ptr<Source> src, std::string* error);
};

Reader::Reader() : impl_(new Impl) {}
Reader::~Reader() = default;
// A moved-from Reader has no Impl until Open, OpenMemory or an assignment gives it one.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

// The zero bytes of UTF-16 and its BOM, and an ID3 text's encoding byte,
// are passed over: a tempo is ASCII in every encoding.
double ParseTempoTag(const std::uint8_t* p, std::size_t n) {
  // While scale is 0 the digits build the whole part; a point or comma makes it the weight of the
  // next digit. "128,5" gives 128, then adds 5 * 0.1 for 128.5.
  double v = 0.0, scale = 0.0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (scale == 0.0) {
        v = v * 10 + (c - '0');
      } else {
        v += (c - '0') * scale;
        scale *= 0.1;
      }
    } else if ((c == '.' || c == ',') && scale == 0.0) {
      scale = 0.1;
    } else if (c != 0 && c != 0xFF && c != 0xFE && c != ' ' && !(i == 0 && c <= 3)) {
      // Other characters are skipped before the first digit and end the number after it, so "128
      // BPM" gives 128.
      if (any) break;
    }
  }
  // No digits, zero, and anything from 1000 up all count as no tempo.
  return any && v > 0.0 && v < 1000.0 ? v : 0.0;
}

enum class Kind { kUnknown, kWav, kOgg, kOther };

const char* FormatName(Format f) {
  switch (f) {
    case Format::kWav: return "WAV";
    case Format::kMp3: return "MP3";
    case Format::kOgg: return "Ogg";
    case Format::kFlac: return "FLAC";
    case Format::kOpus: return "Opus";
    case Format::kMp4: return "MP4";
    case Format::kAac: return "AAC";
    case Format::kWma: return "WMA";
  }
  return "audio";
}

// The first bytes decide; an MP3 without an ID3v2 tag starts with a frame
// sync (11 set bits), which its front end checks properly, and AAC in ADTS
// with a sync of 12 and a layer of 0. An Ogg file's first packet names its
// codec.
static Kind Sniff(const std::uint8_t* p, std::size_t n, Format* format, std::string* error) {
  static const std::uint8_t kAsf[8] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
  if (n >= 4 && std::memcmp(p, "RIFF", 4) == 0) {
    if (n >= 12 && std::memcmp(p + 8, "WAVE", 4) == 0) return Kind::kWav;
    *error = "a RIFF file but not WAVE";
    return Kind::kUnknown;
  }
  if (n >= 4 && std::memcmp(p, "OggS", 4) == 0) {
    // An Ogg page header is 27 bytes plus a segment table whose length is in byte 26, so with one
    // segment the packet starts at 28. A shorter head puts the packet at n, and both codec tests
    // below fail without reading past the end.
    const std::size_t packet = n >= 27 ? 27u + p[26] : n;
    if (packet + 8 <= n && std::memcmp(p + packet, "OpusHead", 8) == 0) {
      *format = Format::kOpus;
      return Kind::kOther;
    }
    // The literal is split because the hex escape would otherwise take the F of FLAC as another
    // digit.
    if (packet + 5 <= n && std::memcmp(p + packet, "\x7f" "FLAC", 5) == 0) {
      *error = "FLAC: FLAC inside Ogg is not read";
      return Kind::kUnknown;
    }
    return Kind::kOgg;
  }
  *format = Format::kMp3;
  // MP3 stays the answer unless a test here changes it. The AAC test must come before the looser
  // MP3 sync: FF F1 passes both, while FF FB masks to F2 in the first and is left as MP3.
  if (n >= 4 && std::memcmp(p, "fLaC", 4) == 0) *format = Format::kFlac;
  else if (n >= 8 && std::memcmp(p + 4, "ftyp", 4) == 0) *format = Format::kMp4;
  else if (n >= 8 && std::memcmp(p, kAsf, 8) == 0) *format = Format::kWma;
  else if (n >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) *format = Format::kAac;
  else if (n >= 3 && std::memcmp(p, "ID3", 3) == 0) {}
  else if (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) {}
  else {
    *error = "not a WAV, MP3, Ogg Vorbis, Opus, FLAC, AAC/M4A or WMA file";
    return Kind::kUnknown;
  }
  return Kind::kOther;
}

bool Reader::Impl::Open(std::unique_ptr<Source> src, std::string* error) {
  std::uint8_t head[64] = {};
  const std::size_t n = src->Read(head, sizeof head);
  if (n == 0) {
    *error = "empty file";
    return false;
  }
  Format format = Format::kMp3;
  const Kind kind = Sniff(head, n, &format, error);
  // An ID3v2 tag is mostly an MP3's, but FLAC and ADTS AAC files carry one
  // too: what follows it decides (their decoders pass over the tag).
  std::uint8_t after[4];
  // The tag size holds 7 bits per byte, so 00 00 02 01 means 2 * 128 + 1 = 257 and the audio
  // starts at 267, past the 10-byte header. If the seek or the 4-byte read fails, the format stays
  // MP3.
  if (kind == Kind::kOther && n >= 10 && std::memcmp(head, "ID3", 3) == 0 &&
      src->Seek(10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 |
                      (head[9] & 0x7F))) &&
      src->Read(after, 4) == 4) {
    if (std::memcmp(after, "fLaC", 4) == 0) format = Format::kFlac;
    if (after[0] == 0xFF && (after[1] & 0xF6) == 0xF0) format = Format::kAac;
  }
  // The front ends expect the source at 0, and the sniffing has moved it.
  if (kind == Kind::kUnknown || !src->Seek(0)) return false;
  Info info;
  std::unique_ptr<Decoder> dec;
  switch (kind) {
    case Kind::kWav: dec = OpenWav(src.get(), &info, error); break;
    case Kind::kOgg: dec = OpenOgg(src.get(), &info, error); break;
    case Kind::kOther: dec = OpenPlatform(format, src.get(), &info, error); break;
    case Kind::kUnknown: break;
  }
  if (!dec) return false;
  // Ownership moves only once a decoder exists; the Source object keeps its address, so the
  // decoder's pointer stays valid.
  source = std::move(src);
  decoder = std::move(dec);
  this->info = info;
  return true;
}

bool Reader::Open(const std::string& path, std::string* error) {
  // Drops any earlier file before the new one is tried, so a failed open never leaves the old
  // track readable.
  impl_.reset(new Impl);
  std::string why;
  std::unique_ptr<Source> src = Source::OpenFile(path, &why);
  if (src && impl_->Open(std::move(src), &why)) return true;
  // The second reset leaves an empty Impl holding only the reason, which error() returns even when
  // the caller passed null.
  impl_.reset(new Impl);
  impl_->error = why;
  if (error) *error = why;
  return false;
}

bool Reader::OpenMemory(const void* data, std::size_t size, std::string* error) {
  impl_.reset(new Impl);
  std::string why;
  if (size == 0) {
    why = "empty file";
  } else if (impl_->Open(Source::FromMemory(data, size), &why)) {
    return true;
  }
  impl_.reset(new Impl);
  impl_->error = why;
  if (error) *error = why;
  return false;
}

const Info& Reader::info() const { return impl_->info; }
bool Reader::truncated() const { return impl_->decoder && impl_->decoder->truncated(); }
std::int64_t Reader::damagedAt() const { return impl_->decoder ? impl_->decoder->damagedAt() : -1; }
const std::string& Reader::error() const { return impl_->error; }

std::int64_t Reader::Read(float* out, std::int64_t maxFrames) {
  Impl& m = *impl_;
  if (!m.decoder) {
    // Keeps the reason of a failed open rather than replacing it with the general one.
    if (m.error.empty()) m.error = "no file is open";
    return -1;
  }
  const int ch = m.info.channels;
  std::int64_t done = 0;
  while (done < maxFrames && !m.ended) {
    // Holds each request within the decoder's limit: 10000 frames are asked for as 4096, 4096 and
    // 1808 when every block comes back full.
    const std::int64_t want = std::min(maxFrames - done, kMaxBlock);
    const std::int64_t got = m.decoder->Read(out + done * ch, want, &m.error);
    // Frames already written are returned first; the end flag stays clear, so the next call asks
    // the decoder again.
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) m.ended = true;
    done += got;
  }
  return done;
}

// Reads through the scratch block, so a caller's buffer of any size works.
template <typename Fn>
static std::int64_t ReadConverted(Reader* r, std::vector<float>* scratch, int channels,
                                  std::int64_t maxFrames, Fn convert) {
  // With no file open the channel count is 0 and the block is empty; Read then returns -1 before
  // touching it.
  scratch->resize(static_cast<std::size_t>(kMaxBlock * channels));
  std::int64_t done = 0;
  while (done < maxFrames) {
    const std::int64_t got = r->Read(scratch->data(), std::min(maxFrames - done, kMaxBlock));
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) break;
    // The converter gets the frames done so far as its offset into the caller's buffer.
    convert(scratch->data(), got, done);
    done += got;
  }
  return done;
}

std::int64_t Reader::ReadInt16(std::int16_t* out, std::int64_t maxFrames) {
  const int ch = impl_->info.channels;
  return ReadConverted(this, &impl_->scratch, ch, maxFrames,
                       [&](const float* in, std::int64_t frames, std::int64_t at) {
    std::int16_t* o = out + at * ch;
    for (std::int64_t i = 0; i < frames * ch; ++i) {
      const long v = std::lround(in[i] * 32768.0f);
      // Full scale is uneven: 1.0 becomes 32768 and is clipped to 32767, while -1.0 fits exactly
      // as -32768.
      o[i] = static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
    }
  });
}

std::int64_t Reader::ReadMono(float* out, std::int64_t maxFrames) {
  const int ch = impl_->info.channels;
  return ReadConverted(this, &impl_->scratch, ch, maxFrames,
                       [&](const float* in, std::int64_t frames, std::int64_t at) {
    // Dividing by the channel count keeps the mix within the range of its inputs: 0.5 and -0.25
    // give 0.125.
    const float scale = 1.0f / static_cast<float>(ch);
    for (std::int64_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      for (int c = 0; c < ch; ++c) sum += in[f * ch + c];
      out[at + f] = sum * scale;
    }
  });
}

}  // namespace audiofile
