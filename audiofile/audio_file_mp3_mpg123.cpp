// The MP3 frame decoder natively: libmpg123 in feed mode, float output. Its
// own gapless trimming is off, because the front end trims exactly as the
// Windows path does.
#include <mpg123.h>

#include <mutex>

#include "audiofile/audio_file_mp3.h"

namespace audiofile {

namespace {

class Mpg123Codec : public Mp3Codec {
 public:
  explicit Mpg123Codec(mpg123_handle* h) : h_(h) {}
  ~Mpg123Codec() override { mpg123_delete(h_); }

  bool Decode(const std::uint8_t* frame, std::size_t n, std::vector<float>* pcm,
              std::string* error) override {
    if (mpg123_feed(h_, frame, n) != MPG123_OK) return Fail(error);
    for (;;) {
      off_t num;
      unsigned char* audio;
      size_t bytes;
      const int rc = mpg123_decode_frame(h_, &num, &audio, &bytes);
      if (rc == MPG123_NEED_MORE) return true;
      if (rc == MPG123_NEW_FORMAT) continue;
      if (rc != MPG123_OK) return Fail(error);
      const float* f = reinterpret_cast<const float*>(audio);
      pcm->insert(pcm->end(), f, f + bytes / sizeof(float));
    }
  }

  // Feed mode decodes each frame as soon as it is whole.
  bool Flush(std::vector<float>*, std::string*) override { return true; }

 private:
  bool Fail(std::string* error) {
    *error = std::string("MP3: ") + mpg123_strerror(h_);
    return false;
  }
  mpg123_handle* h_;
};

}  // namespace

std::unique_ptr<Mp3Codec> OpenMp3Codec(const Mp3Frame& first, std::string* error) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) {
    *error = std::string("MP3: ") + mpg123_plain_strerror(err);
    return nullptr;
  }
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h);
  mpg123_format(h, first.sampleRate, first.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                MPG123_ENC_FLOAT_32);
  if (mpg123_open_feed(h) != MPG123_OK) {
    *error = std::string("MP3: ") + mpg123_strerror(h);
    mpg123_delete(h);
    return nullptr;
  }
  return std::unique_ptr<Mp3Codec>(new Mpg123Codec(h));
}

}  // namespace audiofile
