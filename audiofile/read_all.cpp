/*
 * Decodes a track through Reader in blocks of 4096 frames, appending each to the caller's Pcm16
 * until a read gives no more.
 */
#include "audiofile/read_all.h"

namespace audiofile {

bool ReadAll(const std::string& path, Pcm16* out, std::string* error) {
  Reader reader;
  std::string why;
  if (!reader.Open(path, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  const Info& info = reader.info();
  out->rate = info.sampleRate;
  out->channels = info.channels;
  out->codec = info.codec;
  out->samples.clear();
  // The count is only a hint for the reservation; the loop below decides the length.
  if (info.frames > 0) out->samples.reserve(static_cast<size_t>(info.frames * info.channels));
  constexpr std::int64_t kBlock = 4096;
  std::vector<std::int16_t> block(static_cast<size_t>(kBlock * info.channels));
  std::int64_t n;
  while ((n = reader.ReadInt16(block.data(), kBlock)) > 0)
    out->samples.insert(out->samples.end(), block.begin(), block.begin() + n * info.channels);
  // Samples decoded before the error stay in out.
  if (n < 0) {
    if (error != nullptr) *error = reader.error();
    return false;
  }
  return true;
}

}  // namespace audiofile
