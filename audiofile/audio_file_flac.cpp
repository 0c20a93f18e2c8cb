// FLAC natively: libFLAC's stream decoder reading through our byte source.
// FLAC carries no encoder delay, so the first decoded sample is the first
// of the track; the stream info block gives the length and the format, a
// Vorbis comment BPM the tag tempo. Damage is reported with where it is.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

constexpr int kMaxChannels = 8;

class FlacDecoder : public Decoder {
 public:
  explicit FlacDecoder(Source* src) : src_(src), dec_(FLAC__stream_decoder_new()) {}
  ~FlacDecoder() override {
    if (dec_) FLAC__stream_decoder_delete(dec_);
  }

  // Reads the metadata up to the first frame; false with the reason.
  bool Open(Info* info, std::string* error) {
    if (!dec_) {
      *error = "FLAC: out of memory";
      return false;
    }
    FLAC__stream_decoder_set_md5_checking(dec_, false);
    FLAC__stream_decoder_set_metadata_respond(dec_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_stream(dec_, ReadCb, SeekCb, TellCb, LengthCb, EofCb, WriteCb,
                                         MetaCb, ErrorCb, this) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      *error = "FLAC: the decoder cannot start";
      return false;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(dec_) || !haveInfo_) {
      *error = damage_.empty() ? "FLAC: damaged or missing stream info" : damage_;
      return false;
    }
    if (channels_ < 1 || channels_ > kMaxChannels || rate_ < 1 || bits_ < 4 || bits_ > 32) {
      *error = "FLAC: " + std::to_string(channels_) + " channels at " + std::to_string(rate_) +
               " Hz, not read";
      return false;
    }
    info->format = Format::kFlac;
    info->channels = channels_;
    info->sampleRate = rate_;
    info->frames = total_ > 0 ? total_ : -1;
    info->tagBpm = bpm_;
    info->codec = "FLAC " + std::to_string(bits_) + "-bit";
    return true;
  }

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string* error) override {
    while (queue_.frames() == 0 && !ended_) {
      const std::size_t before = queue_.tail().size();
      const bool ok = FLAC__stream_decoder_process_single(dec_);
      const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec_);
      if (!damage_.empty()) {
        *error = damage_;
        return -1;
      }
      if (!ok || st == FLAC__STREAM_DECODER_ABORTED || st == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
        *error = "FLAC: damaged frame at " + At(decoded_);
        return -1;
      }
      if (st == FLAC__STREAM_DECODER_END_OF_STREAM && queue_.tail().size() == before) ended_ = true;
    }
    // The stream info's length is the track's: frames a damaged or padded
    // file carries beyond it are not handed out.
    if (total_ > 0) maxFrames = std::min(maxFrames, total_ - given_);
    const std::int64_t n = queue_.Take(out, maxFrames);
    given_ += n;
    return n;
  }

  // The stream info promised more frames than the file held.
  bool truncated() const override { return ended_ && total_ > 0 && decoded_ < total_; }

 private:
  std::string At(std::int64_t frame) const {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f s", rate_ > 0 ? static_cast<double>(frame) / rate_ : 0.0);
    return s;
  }

  static FlacDecoder* Self(void* p) { return static_cast<FlacDecoder*>(p); }

  static FLAC__StreamDecoderReadStatus ReadCb(const FLAC__StreamDecoder*, FLAC__byte* buf,
                                              size_t* bytes, void* p) {
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = Self(p)->src_->Read(buf, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderSeekStatus SeekCb(const FLAC__StreamDecoder*, FLAC__uint64 at,
                                              void* p) {
    return Self(p)->src_->Seek(static_cast<std::int64_t>(at)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                              : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamDecoderTellStatus TellCb(const FLAC__StreamDecoder*, FLAC__uint64* at,
                                              void* p) {
    *at = static_cast<FLAC__uint64>(Self(p)->src_->Tell());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus LengthCb(const FLAC__StreamDecoder*, FLAC__uint64* n,
                                                  void* p) {
    *n = static_cast<FLAC__uint64>(Self(p)->src_->size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool EofCb(const FLAC__StreamDecoder*, void* p) {
    return Self(p)->src_->Tell() >= Self(p)->src_->size();
  }

  static FLAC__StreamDecoderWriteStatus WriteCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* p) {
    FlacDecoder& d = *Self(p);
    // A frame whose layout differs from the stream info's would be
    // misread as interleaved frames: stop there.
    if (static_cast<int>(frame->header.channels) != d.channels_ ||
        static_cast<int>(frame->header.bits_per_sample) != d.bits_) {
      d.damage_ = "FLAC: damaged frame at " + d.At(d.decoded_);
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned n = frame->header.blocksize;
    const float scale = 1.0f / static_cast<float>(1u << (d.bits_ - 1));
    std::vector<float>& pcm = d.queue_.tail();
    const std::size_t at = pcm.size();
    pcm.resize(at + static_cast<std::size_t>(n) * d.channels_);
    float* o = pcm.data() + at;
    for (unsigned i = 0; i < n; ++i) {
      for (int c = 0; c < d.channels_; ++c) *o++ = Bounded(static_cast<float>(buffer[c][i]) * scale);
    }
    d.decoded_ += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void MetaCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* p) {
    FlacDecoder& d = *Self(p);
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
      d.haveInfo_ = true;
      d.channels_ = static_cast<int>(m->data.stream_info.channels);
      d.rate_ = static_cast<int>(m->data.stream_info.sample_rate);
      d.bits_ = static_cast<int>(m->data.stream_info.bits_per_sample);
      d.total_ = static_cast<std::int64_t>(m->data.stream_info.total_samples);
      if (d.channels_ > 0) d.queue_.SetChannels(d.channels_);
    } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      const auto& vc = m->data.vorbis_comment;
      for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
        const FLAC__byte* s = vc.comments[i].entry;
        const FLAC__uint32 len = vc.comments[i].length;
        // Comment names are case-insensitive ASCII.
        if (s && len > 4 && (s[0] | 0x20) == 'b' && (s[1] | 0x20) == 'p' && (s[2] | 0x20) == 'm' &&
            s[3] == '=') {
          d.bpm_ = ParseTempoTag(s + 4, len - 4);
        }
      }
    }
  }

  static void ErrorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* p) {
    // libFLAC would skip to the next frame and hand out a shorter track
    // with a gap in it; for a beat grid that is worse than a clear refusal.
    FlacDecoder& d = *Self(p);
    if (d.damage_.empty()) {
      d.damage_ = d.haveInfo_ ? "FLAC: damaged frame at " + d.At(d.decoded_)
                              : "FLAC: damaged stream header";
    }
  }

  Source* src_;
  FLAC__StreamDecoder* dec_;
  bool haveInfo_ = false;
  int channels_ = 0;
  int rate_ = 0;
  int bits_ = 0;
  std::int64_t total_ = 0;
  double bpm_ = 0.0;
  std::int64_t decoded_ = 0;
  std::int64_t given_ = 0;
  bool ended_ = false;
  std::string damage_;
  PcmQueue queue_;
};

}  // namespace

std::unique_ptr<Decoder> OpenFlac(Source* src, Info* info, std::string* error) {
  std::unique_ptr<FlacDecoder> dec(new FlacDecoder(src));
  if (!dec->Open(info, error)) return nullptr;
  return dec;
}

}  // namespace audiofile
