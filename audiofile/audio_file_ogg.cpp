// Ogg Vorbis through stb_vorbis: streamed from the open file (or the bytes
// in memory), the BPM comment kept as the tag tempo.
#include <algorithm>
#include <cstring>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include "stb_vorbis.h"

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

constexpr int kMaxChannels = 8;
// stb_vorbis works in one buffer of ours rather than with malloc: it then
// cannot leak when a damaged header makes it give up half-way (it would),
// and a hostile header cannot make it take more than the last size here.
// Ordinary streams need 100-300 KB; the buffer grows fourfold on demand.
constexpr int kFirstArena = 256 << 10;
constexpr int kLastArena = 16 << 20;
// Beyond this the comments (cover art, usually) are not worth the memory.
constexpr std::int64_t kMaxCommentBytes = 32 << 20;

// What stb_vorbis allocates for a comment packet (7 bytes of type and
// "vorbis", the vendor, the count, the comments); -1 when a count or a
// length runs past the packet.
std::int64_t CommentArenaBytes(const std::vector<std::uint8_t>& packet) {
  auto round8 = [](std::int64_t n) { return (n + 7) & ~std::int64_t{7}; };
  std::size_t at = 7;
  auto field = [&](std::uint32_t* v) {
    if (at + 4 > packet.size()) return false;
    *v = Le32(packet.data() + at);
    at += 4;
    return true;
  };
  std::uint32_t vendor = 0, count = 0;
  if (packet.size() < 7 || !field(&vendor) || vendor > packet.size() - at) return -1;
  at += vendor;
  std::int64_t need = round8(std::int64_t{vendor} + 1);
  if (!field(&count) || count > (packet.size() - at) / 4) return -1;
  need += round8(std::int64_t{count} * 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!field(&len) || len > packet.size() - at) return -1;
    at += len;
    need += round8(std::int64_t{len} + 1);
  }
  return need;
}

// stb_vorbis trusts the comment header's counts and lengths, and when one
// of its allocations for them fails it reads past its list (or through a
// null one) while cleaning up. So the comment packet is checked here first
// and the arena sized to hold what stb_vorbis will allocate for it: the
// vendor string, the list and each comment, every piece rounded up to 8.
// Returns that size, or -1 with the reason.
std::int64_t CheckComments(Source* src, std::string* error) {
  // The second packet of the first logical stream, gathered from its pages.
  std::vector<std::uint8_t> packet;
  std::uint32_t serial = 0;
  int packets = 0;
  bool first = true;
  while (packets < 2) {
    std::uint8_t h[27], lacing[255];
    if (src->Read(h, 27) != 27 || std::memcmp(h, "OggS", 4) != 0) {
      *error = packets == 0 && first ? "Ogg: not a Vorbis stream"
                                     : "Ogg: the file ends inside the Vorbis headers";
      return -1;
    }
    const std::uint32_t pageSerial = Le32(h + 14);
    if (first) serial = pageSerial;
    first = false;
    const int segments = h[26];
    if (src->Read(lacing, static_cast<std::size_t>(segments)) != static_cast<std::size_t>(segments)) {
      *error = "Ogg: the file ends inside the Vorbis headers";
      return -1;
    }
    for (int i = 0; i < segments && packets < 2; ++i) {
      std::uint8_t seg[255];
      const std::size_t n = lacing[i];
      if (src->Read(seg, n) != n) {
        *error = "Ogg: the file ends inside the Vorbis headers";
        return -1;
      }
      if (pageSerial != serial) continue;
      if (packets == 1) {
        if (static_cast<std::int64_t>(packet.size() + n) > kMaxCommentBytes) {
          *error = "Ogg: the comment header is too large";
          return -1;
        }
        packet.insert(packet.end(), seg, seg + n);
      }
      if (n < 255) ++packets;
    }
    // The rest of a page that ended the packet is not needed.
  }
  const std::int64_t need = CommentArenaBytes(packet);
  if (need < 0) *error = "Ogg: damaged Vorbis comment header";
  return need;
}

std::string VorbisError(int code) {
  switch (code) {
    case VORBIS_unexpected_eof: return "Ogg: the file ends inside the Vorbis headers";
    case VORBIS_invalid_setup:
    case VORBIS_invalid_stream: return "Ogg: damaged or incomplete Vorbis headers";
    case VORBIS_outofmem: return "Ogg: out of memory";
    case VORBIS_invalid_first_page:
    case VORBIS_bad_packet_type:
    case VORBIS_missing_capture_pattern: return "Ogg: not a Vorbis stream";
    case VORBIS_ogg_skeleton_not_supported: return "Ogg: a skeleton stream, not read";
    case VORBIS_feature_not_supported: return "Ogg: uses Vorbis floor 0, not read";
    default: return "Ogg: damaged Vorbis stream (stb_vorbis error " + std::to_string(code) + ")";
  }
}

// The decoder reads the stream through stb_vorbis's push interface: pages
// are handed over as bytes, and on damage (a page whose capture pattern or
// checksum fails, a packet that does not decode) stb_vorbis drops what it
// holds and looks for the next page whose checksum holds, so one bad page
// costs its own audio, not the rest of the track.
// Bytes read from a file per refill.
constexpr std::size_t kFeedBytes = 64 << 10;
// A packet is a few kilobytes; one that would need more than this in
// memory before it decodes is damage (a page claiming a packet that runs
// on through the file), passed over rather than buffered.
constexpr std::size_t kMaxFeedBytes = 4 << 20;
// A gap the damage left that is longer than this is not filled with
// silence (a granule position that is itself damaged).
constexpr std::int64_t kMaxGapSeconds = 60;

class OggDecoder : public Decoder {
 public:
  OggDecoder(Source* src, std::int64_t at, stb_vorbis* v, std::unique_ptr<char[]> arena, int channels, int rate)
      : src_(src), at_(at), arena_(std::move(arena)), v_(v), channels_(channels), rate_(rate) {}
  ~OggDecoder() override { stb_vorbis_close(v_); }

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string*) override {
    while (Ready() < maxFrames && !eof_) DecodeFrame();
    const std::int64_t n = std::min(Ready(), maxFrames);
    std::copy_n(pcm_.begin() + static_cast<long>(taken_), n * channels_, out);
    taken_ += static_cast<std::size_t>(n * channels_);
    if (taken_ == pcm_.size()) {
      pcm_.clear();
      taken_ = 0;
    }
    handedOut_ += n;
    return n;
  }

  std::int64_t damagedAt() const override { return damagedAt_; }

 private:
  std::int64_t Ready() const { return static_cast<std::int64_t>(pcm_.size() - taken_) / channels_; }

  // The bytes from at_ on that are in memory: the source's own, or the
  // feed buffer's.
  const std::uint8_t* Bytes(std::size_t* n) const {
    if (src_->memory()) {
      *n = static_cast<std::size_t>(src_->size() - at_);
      return src_->memory() + at_;
    }
    *n = feed_.size() - fed_;
    return feed_.data() + fed_;
  }
  void Consume(std::size_t n) {
    at_ += static_cast<std::int64_t>(n);
    if (!src_->memory()) fed_ += n;
  }
  // More bytes in memory; false at the end of the file, or when the bytes
  // held would pass kMaxFeedBytes.
  bool More() {
    if (src_->memory()) return false;  // all of it is there already
    std::size_t held = feed_.size() - fed_;
    if (held + kFeedBytes > kMaxFeedBytes) return false;
    feed_.erase(feed_.begin(), feed_.begin() + static_cast<long>(fed_));
    fed_ = 0;
    if (!src_->Seek(at_ + static_cast<std::int64_t>(held))) return false;
    feed_.resize(held + kFeedBytes);
    const std::size_t got = src_->Read(feed_.data() + held, kFeedBytes);
    feed_.resize(held + got);
    return got > 0;
  }

  void Damaged() {
    if (damagedAt_ < 0) damagedAt_ = handedOut_ + Ready();
    placing_ = true;
  }

  // Decodes the next frame into the queue; sets eof_ at the end.
  void DecodeFrame() {
    for (;;) {
      std::size_t n = 0;
      const std::uint8_t* p = Bytes(&n);
      int channels = 0, samples = 0;
      float** output = nullptr;
      int used = n == 0 ? 0
                        : stb_vorbis_decode_frame_pushdata(v_, p, static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF)),
                                                           &channels, &output, &samples);
      const int e = stb_vorbis_get_error(v_);
      if (e != VORBIS__no_error && e != VORBIS_need_more_data) {
        // stb_vorbis dropped the packet and will look for the next good page.
        stb_vorbis_flush_pushdata(v_);
        Damaged();
        if (used == 0) used = 1;
      }
      Consume(static_cast<std::size_t>(used));
      if (samples > 0 && output != nullptr && channels == channels_) {
        Append(output, samples);
        return;
      }
      if (used == 0 && !More()) {
        if (n > 0 && !src_->memory() && n + kFeedBytes > kMaxFeedBytes) {
          // A packet too large to be one: damage, passed over.
          stb_vorbis_flush_pushdata(v_);
          Damaged();
          Consume(1);
          continue;
        }
        eof_ = true;
        return;
      }
    }
  }

  void Append(float** output, int samples) {
    if (placing_) {
      // After damage, the first frame whose place the stream gives puts
      // the rest back at its time: the audio lost becomes silence.
      const int next = stb_vorbis_get_sample_offset(v_);
      if (next >= 0) {
        placing_ = false;
        const std::int64_t gap = static_cast<std::int64_t>(next) - samples - (handedOut_ + Ready());
        if (gap > 0 && gap <= kMaxGapSeconds * rate_) pcm_.insert(pcm_.end(), static_cast<std::size_t>(gap * channels_), 0.0f);
      }
    }
    const std::size_t from = pcm_.size();
    pcm_.resize(from + static_cast<std::size_t>(samples) * channels_);
    float* o = pcm_.data() + from;
    for (int i = 0; i < samples; ++i)
      for (int c = 0; c < channels_; ++c) *o++ = Bounded(output[c][i]);
  }

  Source* src_;
  std::int64_t at_;                 // the stream's bytes handed to stb_vorbis so far
  std::vector<std::uint8_t> feed_;  // from a file: bytes read and not yet taken
  std::size_t fed_ = 0;
  std::unique_ptr<char[]> arena_;  // outlives v_, which lives in it
  stb_vorbis* v_;
  int channels_;
  int rate_;
  std::vector<float> pcm_;  // decoded, not yet handed out
  std::size_t taken_ = 0;
  std::int64_t handedOut_ = 0;
  std::int64_t damagedAt_ = -1;
  bool placing_ = false;
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<Decoder> OpenOgg(Source* src, Info* info, std::string* error) {
  if (src->memory() && src->size() > 0x7FFFFFFF) {
    *error = "Ogg: too large";
    return nullptr;
  }
  const std::int64_t commentBytes = CheckComments(src, error);
  if (commentBytes < 0) return nullptr;
  int err = 0;
  stb_vorbis* v = nullptr;
  std::unique_ptr<char[]> arena;
  int size = 0;
  for (int grow = kFirstArena; grow <= kLastArena && !v; grow *= 4) {
    size = static_cast<int>(commentBytes) + grow;
    arena.reset(new char[static_cast<std::size_t>(size)]);
    stb_vorbis_alloc alloc{arena.get(), size};
    if (!src->Seek(0)) break;
    if (src->memory()) {
      v = stb_vorbis_open_memory(src->memory(), static_cast<int>(src->size()), &err, &alloc);
    } else {
      // The file stays ours: stb_vorbis reads it from where it stands.
      v = stb_vorbis_open_file(src->file(), 0, &err, &alloc);
    }
    if (err != VORBIS_outofmem) break;
  }
  if (!v) {
    *error = VorbisError(err);
    return nullptr;
  }
  const stb_vorbis_info vi = stb_vorbis_get_info(v);
  if (vi.channels < 1 || vi.channels > kMaxChannels || vi.sample_rate < 1 ||
      vi.sample_rate > 0x7FFFFFFF) {
    *error = "Ogg: " + std::to_string(vi.channels) + " channels at " +
             std::to_string(vi.sample_rate) + " Hz, not read";
    stb_vorbis_close(v);
    return nullptr;
  }
  double bpm = 0.0;
  const stb_vorbis_comment c = stb_vorbis_get_comment(v);
  for (int i = 0; i < c.comment_list_length; ++i) {
    const char* s = c.comment_list[i];
    // Comment names are case-insensitive ASCII.
    if (s && (s[0] | 0x20) == 'b' && (s[1] | 0x20) == 'p' && (s[2] | 0x20) == 'm' && s[3] == '=') {
      bpm = ParseTempoTag(reinterpret_cast<const std::uint8_t*>(s + 4), std::strlen(s + 4));
    }
  }
  // The length comes from the last page's granule position; a stream cut
  // short has none to give.
  const unsigned int length = stb_vorbis_stream_length_in_samples(v);
  if (!stb_vorbis_seek_start(v)) {
    *error = VorbisError(stb_vorbis_get_error(v));
    stb_vorbis_close(v);
    return nullptr;
  }
  // Decoding goes through the push interface (see OggDecoder): the
  // headers again, from the start, into an arena of the size that served.
  stb_vorbis_close(v);
  v = nullptr;
  arena.reset(new char[static_cast<std::size_t>(size)]);
  const stb_vorbis_alloc alloc{arena.get(), size};
  int used = 0;
  std::vector<std::uint8_t> head;
  for (;;) {
    const std::uint8_t* data = src->memory();
    std::size_t n = static_cast<std::size_t>(src->size());
    if (!data) {
      const std::size_t had = head.size();
      const std::size_t want = std::min<std::size_t>(had + kFeedBytes, static_cast<std::size_t>(src->size()));
      head.resize(want);
      if (!src->Seek(static_cast<std::int64_t>(had)) || src->Read(head.data() + had, want - had) != want - had) {
        err = VORBIS_unexpected_eof;
        break;
      }
      data = head.data();
      n = head.size();
    }
    v = stb_vorbis_open_pushdata(data, static_cast<int>(n), &used, &err, &alloc);
    if (v || err != VORBIS_need_more_data || src->memory() || n >= static_cast<std::size_t>(src->size())) break;
  }
  if (!v) {
    *error = VorbisError(err);
    return nullptr;
  }
  info->format = Format::kOgg;
  info->channels = vi.channels;
  info->sampleRate = static_cast<int>(vi.sample_rate);
  info->frames = length > 0 ? static_cast<std::int64_t>(length) : -1;
  info->tagBpm = bpm;
  info->codec = "Vorbis";
  return std::unique_ptr<Decoder>(
      new OggDecoder(src, used, v, std::move(arena), vi.channels, static_cast<int>(vi.sample_rate)));
}

}  // namespace audiofile
