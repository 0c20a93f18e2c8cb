// The MP3 frame decoder on Windows: the system's own layer III codec
// through the Audio Compression Manager, to 16-bit PCM. It trims nothing,
// which is what the front end expects of every frame decoder.
#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

#include <cstring>

#include "audiofile/audio_file_mp3.h"

namespace audiofile {

namespace {

// Frames handed to the codec per call: each call costs about as much as
// decoding a frame, so they go in batches.
constexpr int kBatchFrames = 16;
// Room for what one call may return: a batch, and frames the codec held
// back from the call before.
constexpr DWORD kOutFrames = (kBatchFrames + 8) * 1152;
// The conventional codec delay field of an MPEGLAYER3WAVEFORMAT.
constexpr WORD kCodecDelay = 1393;

class AcmCodec : public Mp3Codec {
 public:
  AcmCodec(HACMSTREAM s, int channels) : stream_(s), channels_(channels) {}
  ~AcmCodec() override {
    if (prepared_) {
      header_.cbSrcLength = sizeof in_;
      header_.cbDstLength = sizeof out_;
      acmStreamUnprepareHeader(stream_, &header_, 0);
    }
    acmStreamClose(stream_, 0);
  }

  bool Prepare(std::string* error) {
    std::memset(&header_, 0, sizeof header_);
    header_.cbStruct = sizeof header_;
    header_.pbSrc = in_;
    header_.cbSrcLength = sizeof in_;
    header_.pbDst = reinterpret_cast<LPBYTE>(out_);
    header_.cbDstLength = sizeof out_;
    if (acmStreamPrepareHeader(stream_, &header_, 0) != 0) {
      *error = "MP3: the system's decoder refused its buffers";
      return false;
    }
    prepared_ = true;
    return true;
  }

  bool Decode(const std::uint8_t* frame, std::size_t n, std::vector<float>* pcm,
              std::string* error) override {
    // After the bytes the codec left unconsumed last time.
    if (held_ + n > sizeof in_) held_ = 0;
    std::memcpy(in_ + held_, frame, n);
    held_ += n;
    if (++batched_ < kBatchFrames) return true;
    return Flush(pcm, error);
  }

  bool Flush(std::vector<float>* pcm, std::string* error) override {
    batched_ = 0;
    if (held_ == 0) return true;
    header_.cbSrcLength = static_cast<DWORD>(held_);
    header_.cbDstLength = sizeof out_;
    if (acmStreamConvert(stream_, &header_, ACM_STREAMCONVERTF_BLOCKALIGN) != 0) {
      *error = "MP3: the system's decoder failed";
      return false;
    }
    const DWORD used = header_.cbSrcLengthUsed;
    held_ = used < header_.cbSrcLength ? header_.cbSrcLength - used : 0;
    if (held_) std::memmove(in_, in_ + used, held_);
    const std::size_t samples = header_.cbDstLengthUsed / sizeof(std::int16_t);
    for (std::size_t i = 0; i < samples; ++i) pcm->push_back(out_[i] * (1.0f / 32768.0f));
    return true;
  }

 private:
  HACMSTREAM stream_;
  int channels_;
  ACMSTREAMHEADER header_{};
  bool prepared_ = false;
  std::uint8_t in_[(kBatchFrames + 8) * 1441];  // 1441: the largest layer III frame
  std::size_t held_ = 0;
  int batched_ = 0;
  std::int16_t out_[kOutFrames * 2];
};

}  // namespace

std::unique_ptr<Mp3Codec> OpenMp3Codec(const Mp3Frame& first, std::string* error) {
  MPEGLAYER3WAVEFORMAT src;
  std::memset(&src, 0, sizeof src);
  src.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  src.wfx.nChannels = static_cast<WORD>(first.channels);
  src.wfx.nSamplesPerSec = static_cast<DWORD>(first.sampleRate);
  src.wfx.nAvgBytesPerSec = static_cast<DWORD>(first.kbps * 1000 / 8);
  src.wfx.nBlockAlign = 1;
  src.wfx.wBitsPerSample = 0;
  src.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  src.wID = MPEGLAYER3_ID_MPEG;
  src.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  src.nBlockSize = static_cast<WORD>(first.bytes);
  src.nFramesPerBlock = 1;
  src.nCodecDelay = kCodecDelay;
  WAVEFORMATEX dst;
  std::memset(&dst, 0, sizeof dst);
  dst.wFormatTag = WAVE_FORMAT_PCM;
  dst.nChannels = static_cast<WORD>(first.channels);
  dst.nSamplesPerSec = static_cast<DWORD>(first.sampleRate);
  dst.wBitsPerSample = 16;
  dst.nBlockAlign = static_cast<WORD>(2 * first.channels);
  dst.nAvgBytesPerSec = dst.nSamplesPerSec * dst.nBlockAlign;
  HACMSTREAM stream = nullptr;
  if (acmStreamOpen(&stream, nullptr, &src.wfx, &dst, nullptr, 0, 0,
                    ACM_STREAMOPENF_NONREALTIME) != 0) {
    *error = "MP3: the system has no decoder for this stream";
    return nullptr;
  }
  std::unique_ptr<AcmCodec> codec(new AcmCodec(stream, first.channels));
  if (!codec->Prepare(error)) return nullptr;
  return codec;
}

}  // namespace audiofile
