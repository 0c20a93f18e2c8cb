// A whole track in memory as 16-bit frames, for the programs that hold
// what they play or measure (the stand-in player, the measuring tools):
// every format the reader opens, at the file's own rate and channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/audio_file.h"

namespace audiofile {

struct Pcm16 {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved frames
  std::string codec;                  // as Info::codec
  std::int64_t Frames() const {
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
};

// Reads the file at `path` (UTF-8) to its end. On a file the reader refuses
// or a decode error returns false with the reason in `error` (without the
// name). A WAV data chunk that claims more than the file holds is read as
// far as the file goes.
bool ReadAll(const std::string& path, Pcm16* out, std::string* error);

}  // namespace audiofile
