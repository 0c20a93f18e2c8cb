// Ogg Opus natively: libopusfile reading through our byte source. Opus
// always decodes at 48 kHz; opusfile removes the header's pre-skip (the
// encoder's look-ahead) and ends at the last page's granule position, so
// the first sample handed out is the first of the track. The header's
// output gain is applied, as every player does.
#include <opusfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

constexpr int kOpusRate = 48000;
constexpr int kMaxChannels = 8;

int ReadCb(void* p, unsigned char* buf, int n) {
  return static_cast<int>(static_cast<Source*>(p)->Read(buf, static_cast<std::size_t>(n)));
}
int SeekCb(void* p, opus_int64 offset, int whence) {
  Source* s = static_cast<Source*>(p);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->Tell() : s->size();
  return s->Seek(base + offset) ? 0 : -1;
}
opus_int64 TellCb(void* p) { return static_cast<Source*>(p)->Tell(); }

std::string OpusError(int code) {
  switch (code) {
    case OP_ENOTFORMAT: return "Opus: not an Opus stream";
    case OP_EBADHEADER: return "Opus: damaged Opus header";
    case OP_EVERSION: return "Opus: an Opus version this reader does not know";
    case OP_EFAULT: return "Opus: out of memory";
    case OP_EIMPL: return "Opus: uses a feature this reader does not have";
    case OP_EREAD: return "Opus: cannot read the file";
    default: return "Opus: damaged stream (opusfile error " + std::to_string(code) + ")";
  }
}

class OpusDecoder : public Decoder {
 public:
  OpusDecoder(OggOpusFile* f, int channels) : f_(f), channels_(channels) {}
  ~OpusDecoder() override { op_free(f_); }

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string* error) override {
    for (;;) {
      // A link of a chained file may have another channel count: ask for
      // the channels of the first and mix (opusfile's own stereo down-mix
      // only serves two).
      int link = -1;
      const int n = op_read_float(f_, out, static_cast<int>(maxFrames * channels_), &link);
      if (n == OP_HOLE) continue;  // a gap in the pages: the audio goes on
      if (n < 0) {
        char s[32];
        std::snprintf(s, sizeof s, "%.1f s", static_cast<double>(decoded_) / kOpusRate);
        *error = "Opus: damaged packet at " + std::string(s);
        return -1;
      }
      if (n > 0 && op_channel_count(f_, link) != channels_) {
        *error = "Opus: the channel count changes inside the file";
        return -1;
      }
      for (int i = 0; i < n * channels_; ++i) out[i] = Bounded(out[i]);
      decoded_ += n;
      return n;
    }
  }

 private:
  OggOpusFile* f_;
  int channels_;
  std::int64_t decoded_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> OpenOpus(Source* src, Info* info, std::string* error) {
  const OpusFileCallbacks cb = {ReadCb, SeekCb, TellCb, nullptr};
  int err = 0;
  OggOpusFile* f = op_open_callbacks(src, &cb, nullptr, 0, &err);
  if (!f) {
    *error = OpusError(err);
    return nullptr;
  }
  const int channels = op_channel_count(f, 0);
  if (channels < 1 || channels > kMaxChannels) {
    *error = "Opus: " + std::to_string(channels) + " channels, not read";
    op_free(f);
    return nullptr;
  }
  double bpm = 0.0;
  if (const OpusTags* tags = op_tags(f, 0)) {
    if (const char* v = opus_tags_query(tags, "BPM", 0)) {
      bpm = ParseTempoTag(reinterpret_cast<const std::uint8_t*>(v), std::strlen(v));
    }
  }
  const opus_int64 total = op_pcm_total(f, -1);
  info->format = Format::kOpus;
  info->channels = channels;
  info->sampleRate = kOpusRate;
  info->frames = total > 0 ? total : -1;
  info->tagBpm = bpm;
  info->codec = "Opus";
  return std::unique_ptr<Decoder>(new OpusDecoder(f, channels));
}

}  // namespace audiofile
