// MP3 and Ogg Vorbis front ends, until their decoders land.
#include "analysis/audio_file_codec.h"

namespace audiofile {

std::unique_ptr<Decoder> OpenMp3(Source*, Info*, std::string* error) {
  *error = "MP3: not supported by this build";
  return nullptr;
}

std::unique_ptr<Decoder> OpenOgg(Source*, Info*, std::string* error) {
  *error = "Ogg: not supported by this build";
  return nullptr;
}

}  // namespace audiofile
