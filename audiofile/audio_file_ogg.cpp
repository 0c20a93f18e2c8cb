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

class OggDecoder : public Decoder {
 public:
  OggDecoder(stb_vorbis* v, std::unique_ptr<char[]> arena, int channels)
      : arena_(std::move(arena)), v_(v), channels_(channels) {}
  ~OggDecoder() override { stb_vorbis_close(v_); }

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string* error) override {
    const int n = stb_vorbis_get_samples_float_interleaved(
        v_, channels_, out, static_cast<int>(maxFrames * channels_));
    if (n == 0) {
      const int e = stb_vorbis_get_error(v_);
      // Running out of data ends the track; anything else is damage.
      if (e != VORBIS__no_error && e != VORBIS_unexpected_eof) {
        *error = VorbisError(e);
        return -1;
      }
      return 0;
    }
    for (int i = 0; i < n * channels_; ++i) out[i] = Bounded(out[i]);
    return n;
  }

 private:
  std::unique_ptr<char[]> arena_;  // outlives v_, which lives in it
  stb_vorbis* v_;
  int channels_;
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
  for (int grow = kFirstArena; grow <= kLastArena && !v; grow *= 4) {
    const int size = static_cast<int>(commentBytes) + grow;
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
  info->format = Format::kOgg;
  info->channels = vi.channels;
  info->sampleRate = static_cast<int>(vi.sample_rate);
  info->frames = length > 0 ? static_cast<std::int64_t>(length) : -1;
  info->tagBpm = bpm;
  info->codec = "Vorbis";
  return std::unique_ptr<Decoder>(new OggDecoder(v, std::move(arena), vi.channels));
}

}  // namespace audiofile
