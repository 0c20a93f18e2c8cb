// MP3 inside the reader: what the front end learns from the first frame,
// and the frame decoder each platform supplies (the Audio Compression
// Manager on Windows, libmpg123 elsewhere).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiofile {

// One MPEG audio layer III frame header, as parsed by us.
struct Mp3Frame {
  int version = 0;          // 10 = MPEG-1, 20 = MPEG-2, 25 = MPEG-2.5
  int sampleRate = 0;
  int channels = 0;         // 1 or 2
  int kbps = 0;
  int bytes = 0;            // the whole frame, header included
  int samples = 0;          // frames of PCM it decodes to: 1152 or 576
  int sideInfoBytes = 0;    // where a Xing/Info header would start, after the 4 header bytes
};

// Parses the 4 bytes at `p`; false unless they are a layer III header we read
// (free-format bitrates and reserved fields are not).
bool ParseMp3Header(const std::uint8_t* p, Mp3Frame* frame);

// Decodes whole frames, in order, of the one stream format it was opened for.
class Mp3Codec {
 public:
  virtual ~Mp3Codec() = default;
  // Appends to `pcm` the interleaved PCM the decoder has ready (which lags
  // the input by its own delay, and may wait for a batch of frames). False
  // on a decoder failure.
  virtual bool Decode(const std::uint8_t* frame, std::size_t n, std::vector<float>* pcm,
                      std::string* error) = 0;
  // At the end of the stream: appends what the decoder still holds.
  virtual bool Flush(std::vector<float>* pcm, std::string* error) = 0;
};

std::unique_ptr<Mp3Codec> OpenMp3Codec(const Mp3Frame& first, std::string* error);

}  // namespace audiofile
