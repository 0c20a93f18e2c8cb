// The tracks the player plays: mono or stereo, any rate, any format the
// audio file reader opens. (What the output device plays is recorded with
// the reader's WavWriter.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

// A whole track in memory: interleaved 16-bit frames.
struct Track {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
  std::int64_t Frames() const {
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
};

// Reads a whole track with one or two channels through the audio file
// reader: WAV of any sample format and every compressed format it reads
// (MP3, Ogg Vorbis, Opus, FLAC, AAC/ALAC, WMA), as 16-bit frames.
// `path` is in the ANSI code page, as the command line gives it. On other
// content returns false and says why in `error`. A WAV data chunk that
// claims more than the file holds (a file cut short, or one written as a
// stream) is read as far as the file goes.
bool Read(const std::string& path, Track* track, std::string* error);

// The command line's names are in the ANSI code page; the audio file
// reader and writer take UTF-8.
std::string AnsiToUtf8(const std::string& ansi);

}  // namespace wav
