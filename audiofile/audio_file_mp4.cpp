// Which codec an MP4 file holds, read from its sample description: both
// AAC and ALAC come as .m4a, and an error or a codec name should say which.
#include <cstring>
#include <vector>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

// A sample table this large is not a music track's.
constexpr std::int64_t kMaxMoovBytes = 32 << 20;

std::uint64_t Be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

const char* Mp4Codec(Source* src) {
  std::int64_t at = 0;
  while (at + 8 <= src->size()) {
    std::uint8_t h[16];
    if (!src->Seek(at) || src->Read(h, 8) != 8) break;
    std::uint64_t size = Be(h, 4);
    int head = 8;
    if (size == 1) {
      if (src->Read(h + 8, 8) != 8) break;
      size = Be(h + 8, 8);
      head = 16;
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(src->size() - at);
    }
    if (size < static_cast<std::uint64_t>(head) ||
        size > static_cast<std::uint64_t>(src->size() - at)) {
      break;
    }
    if (std::memcmp(h + 4, "moov", 4) == 0) {
      const std::int64_t n = static_cast<std::int64_t>(size) - head;
      if (n > kMaxMoovBytes) break;
      std::vector<std::uint8_t> moov(static_cast<std::size_t>(n));
      if (src->Read(moov.data(), moov.size()) != moov.size()) break;
      // stsd: version and flags, the entry count, then the first entry's
      // size and its format.
      for (std::size_t i = 4; i + 20 <= moov.size(); ++i) {
        if (std::memcmp(&moov[i], "stsd", 4) != 0) continue;
        const std::uint8_t* fmt = &moov[i + 16];
        if (std::memcmp(fmt, "mp4a", 4) == 0) return "AAC";
        if (std::memcmp(fmt, "alac", 4) == 0) return "ALAC";
      }
      break;
    }
    at += static_cast<std::int64_t>(size);
  }
  return "MP4";
}

}  // namespace audiofile
