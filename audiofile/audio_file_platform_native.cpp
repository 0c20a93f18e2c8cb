// The formats beyond WAV and Ogg Vorbis, natively: MP3 through libmpg123,
// FLAC through libFLAC, Opus through libopusfile. AAC, ALAC and WMA have no
// decoder here (Windows decodes them with Media Foundation).
#include <string>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

std::unique_ptr<Decoder> OpenPlatform(Format format, Source* src, Info* info, std::string* error) {
  switch (format) {
    case Format::kMp3: return OpenMp3(src, info, error);
    case Format::kFlac: return OpenFlac(src, info, error);
    case Format::kOpus: return OpenOpus(src, info, error);
    case Format::kMp4: *error = std::string(Mp4Codec(src)) + ": no decoder on this system"; return nullptr;
    default: break;
  }
  *error = std::string(FormatName(format)) + ": no decoder on this system";
  return nullptr;
}

}  // namespace audiofile
