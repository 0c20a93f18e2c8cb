// Ogg Vorbis through stb_vorbis: streamed from the open file (or the bytes
// in memory), the BPM comment kept as the tag tempo.
#include <algorithm>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include "stb_vorbis.h"

#include "analysis/audio_file_codec.h"

namespace audiofile {

namespace {

constexpr int kMaxChannels = 8;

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
  OggDecoder(stb_vorbis* v, int channels) : v_(v), channels_(channels) {}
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
    for (int i = 0; i < n * channels_; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    return n;
  }

 private:
  stb_vorbis* v_;
  int channels_;
};

}  // namespace

std::unique_ptr<Decoder> OpenOgg(Source* src, Info* info, std::string* error) {
  int err = 0;
  stb_vorbis* v = nullptr;
  if (src->memory()) {
    if (src->size() > 0x7FFFFFFF) {
      *error = "Ogg: too large";
      return nullptr;
    }
    v = stb_vorbis_open_memory(src->memory(), static_cast<int>(src->size()), &err, nullptr);
  } else {
    // The file stays ours: stb_vorbis reads it from where it stands (0).
    v = stb_vorbis_open_file(src->file(), 0, &err, nullptr);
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
  return std::unique_ptr<Decoder>(new OggDecoder(v, vi.channels));
}

}  // namespace audiofile
