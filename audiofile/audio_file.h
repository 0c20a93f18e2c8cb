// Audio file reading for every program of ours that opens a track: the tempo
// analyser, the companion, the stand-in player and the measuring tools. WAV
// (PCM 8/16/24/32-bit, IEEE float 32/64, extensible, 1-8 channels), MP3 (the
// system's codec on Windows, libmpg123 elsewhere; ID3v2, the Xing/Info frame
// and the encoder and decoder delay removed), Ogg Vorbis (stb_vorbis), FLAC
// and Ogg Opus (Media Foundation on Windows, libFLAC and libopusfile
// elsewhere), and on Windows through Media Foundation AAC and ALAC (.m4a,
// .mp4, .aac) and WMA. Every format starts at the track's first sample: the
// encoder's delay is removed wherever the file records it.
// Streamed: a Reader hands out blocks and never holds a whole decoded track.
// Portable: no windows.h in this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace audiofile {

enum class Format { kWav, kMp3, kOgg, kFlac, kOpus, kMp4, kAac, kWma };

struct Info {
  Format format = Format::kWav;
  int channels = 0;           // as decoded, 1..8
  int sampleRate = 0;         // frames per second, > 0
  std::int64_t frames = -1;   // the track's length when the file tells it, else -1
  double tagBpm = 0.0;        // ID3 TBPM or Vorbis BPM tag; 0 when the file has none
  std::string codec;          // for people: "PCM 16-bit", "IEEE float 32-bit", "MP3", "Vorbis",
                              // "FLAC 16-bit", "Opus", "AAC", "ALAC", "WMA"
};

// An open file. Move-only; closes the file when it goes.
// [any thread]: one thread at a time uses a Reader; Readers on several
// threads at once are independent (the companion analyses on workers).
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens `path` (UTF-8; opened with the wide API on Windows). On bad input
  // returns false with a clear reason in `error` and holds nothing.
  bool Open(const std::string& path, std::string* error);
  // The same for a whole file held in memory (the bytes must outlive the
  // reader): for the fuzzers and for tests.
  bool OpenMemory(const void* data, std::size_t size, std::string* error);

  const Info& info() const;

  // Up to `maxFrames` interleaved frames into `out` (room for maxFrames ×
  // channels). Float in [-1, 1]; the 16-bit form rounds and clips. Returns
  // the frames read, 0 at the end, -1 on a decode error (reason in error()).
  std::int64_t Read(float* out, std::int64_t maxFrames);
  std::int64_t ReadInt16(std::int16_t* out, std::int64_t maxFrames);
  // Frames down-mixed to mono (the mean of the channels), for analysis.
  std::int64_t ReadMono(float* out, std::int64_t maxFrames);

  // True once the end was reached early: a WAV data chunk that claims more
  // than the file holds is read as far as it goes and reported here.
  bool truncated() const;
  // Where the first damage was passed over (an Ogg page or MP3 frames that
  // did not read, skipped to the next good one): the frames handed out
  // before it; -1 when none was met.
  std::int64_t damagedAt() const;
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A 16-bit PCM WAV file being written, with the canonical 44-byte header:
// what the tools write (a player's recording, a decoded track). The
// header's sizes are brought up to date after every Append, so the file is
// a valid WAV whenever writing stops, even if the program is killed.
// [any thread], one at a time per writer (the player's playback thread).
class WavWriter {
 public:
  WavWriter();
  ~WavWriter();  // closes
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or replaces) `path` (UTF-8). False with the reason in `error`.
  bool Create(const std::string& path, int sampleRate, int channels, std::string* error);
  // Interleaved frames. False when writing fails or the file would pass
  // the format's 4 GB.
  bool Append(const std::int16_t* samples, std::int64_t frames);
  void Close();

  bool isOpen() const { return file_ != nullptr; }
  int sampleRate() const { return rate_; }
  int channels() const { return channels_; }

 private:
  bool WriteHeader();
  void* file_ = nullptr;  // a FILE*, kept out of this header
  int rate_ = 0;
  int channels_ = 0;
  std::uint32_t dataBytes_ = 0;
};

}  // namespace audiofile
