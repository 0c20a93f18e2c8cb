// libFuzzer target for the audio file reader's front ends, built once per
// front end (READER_FRONT_END: 1 WAV, 2 MP3, 3 Ogg, 4 FLAC, 5 Opus): the input's first bytes
// are overwritten with that format's magic, so every input reaches the
// front end the target is for. The file is opened from memory and read to
// its end in blocks of sizes the input picks.
//
// Checked: a refused file gives a reason and no track; an opened one has 1
// to 8 channels and a rate, every block is within what was asked and holds
// samples in [-1, 1], a WAV yields exactly the frames it announced, no file
// yields more than it announced, and the reads end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audiofile/audio_file.h"

static void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "reader fuzz: %s\n", what);
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
#if READER_FRONT_END == 1
  if (file.size() < 12) return 0;
  std::memcpy(file.data(), "RIFF", 4);
  std::memcpy(file.data() + 8, "WAVE", 4);
#elif READER_FRONT_END == 2
  if (file.size() < 4) return 0;
  if (std::memcmp(file.data(), "ID3", 3) != 0) {
    file[0] = 0xFF;
    file[1] |= 0xE0;
  }
#elif READER_FRONT_END == 3
  if (file.size() < 4) return 0;
  std::memcpy(file.data(), "OggS", 4);
#elif READER_FRONT_END == 4
  if (file.size() < 4) return 0;
  std::memcpy(file.data(), "fLaC", 4);
#else
  // A first page of one segment holding the Opus header, as opusenc writes.
  if (file.size() < 36) return 0;
  std::memcpy(file.data(), "OggS", 4);
  file[26] = 1;
  std::memcpy(file.data() + 28, "OpusHead", 8);
#endif
  // The last byte picks the block sizes: 1 to 64 frames, or 4096 and more.
  const std::uint8_t pick = data[size - 1];
  const std::int64_t block = pick < 128 ? 1 + pick % 64 : 4096 + pick;

  audiofile::Reader r;
  std::string err;
  if (!r.OpenMemory(file.data(), file.size(), &err)) {
    Check(!err.empty() && err == r.error(), "refused without a reason");
    Check(r.info().channels == 0, "a refused file has a track");
    return 0;
  }
  const audiofile::Info& info = r.info();
  Check(info.channels >= 1 && info.channels <= 8, "channels out of 1..8");
  Check(info.sampleRate > 0, "no sample rate");
  std::vector<float> buf(static_cast<std::size_t>(block * info.channels));
  std::int64_t total = 0;
  for (;;) {
    const std::int64_t n = (pick & 1) ? r.Read(buf.data(), block) : r.ReadMono(buf.data(), block);
    if (n <= 0) {
      Check(n == 0 || !r.error().empty(), "a decode error without a reason");
      break;
    }
    Check(n <= block, "more frames than asked for");
    const std::int64_t samples = (pick & 1) ? n * info.channels : n;
    for (std::int64_t i = 0; i < samples; ++i)
      Check(buf[static_cast<std::size_t>(i)] >= -1.0f && buf[static_cast<std::size_t>(i)] <= 1.0f,
            "a sample outside [-1, 1]");
    total += n;
    Check(info.frames < 0 || total <= info.frames, "more frames than announced");
  }
  if (info.format == audiofile::Format::kWav)
    Check(total == info.frames, "a WAV yields other than what it announced");
  return 0;
}
