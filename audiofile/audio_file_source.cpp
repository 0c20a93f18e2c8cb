// The byte source: a file opened by its UTF-8 name (the wide API on
// Windows) or a block of memory.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace fs = std::filesystem;

static bool SeekFile(std::FILE* f, std::int64_t pos) {
#ifdef _WIN32
  return _fseeki64(f, pos, SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
#endif
}

std::FILE* OpenUtf8(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wmode(mode, mode + std::strlen(mode));
  return _wfopen(fs::u8path(path).c_str(), wmode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::unique_ptr<Source> Source::OpenFile(const std::string& path, std::string* error) {
  std::error_code ec;
  // u8path: the name is UTF-8 on every platform, and on Windows the path
  // holds it as UTF-16 for _wfopen.
  const fs::path p = fs::u8path(path);
  const fs::file_status st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) {
    *error = "no such file";
    return nullptr;
  }
  if (st.type() == fs::file_type::directory) {
    *error = "is a directory";
    return nullptr;
  }
  // A pipe or a device could block a read for ever: only plain files.
  if (!ec && st.type() != fs::file_type::regular) {
    *error = "not a regular file";
    return nullptr;
  }
  std::FILE* f = OpenUtf8(path, "rb");
  if (!f) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  std::int64_t size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
#ifdef _WIN32
    size = _ftelli64(f);
#else
    size = ftello(f);
#endif
  }
  if (size < 0 || !SeekFile(f, 0)) {
    std::fclose(f);
    *error = "cannot read: the file cannot be sized";
    return nullptr;
  }
  if (size == 0) {
    std::fclose(f);
    *error = "empty file";
    return nullptr;
  }
  std::unique_ptr<Source> s(new Source);
  s->file_ = f;
  s->size_ = size;
  return s;
}

std::unique_ptr<Source> Source::FromMemory(const void* data, std::size_t size) {
  std::unique_ptr<Source> s(new Source);
  s->memory_ = static_cast<const std::uint8_t*>(data);
  s->size_ = static_cast<std::int64_t>(size);
  return s;
}

Source::~Source() {
  if (file_) std::fclose(file_);
}

std::size_t Source::Read(void* dst, std::size_t n) {
  const std::int64_t left = size_ > pos_ ? size_ - pos_ : 0;
  if (static_cast<std::int64_t>(n) > left) n = static_cast<std::size_t>(left);
  if (n == 0) return 0;
  std::size_t got;
  if (memory_) {
    std::memcpy(dst, memory_ + pos_, n);
    got = n;
  } else {
    got = std::fread(dst, 1, n, file_);
  }
  pos_ += static_cast<std::int64_t>(got);
  return got;
}

bool Source::Seek(std::int64_t pos) {
  if (pos < 0 || pos > size_) return false;
  if (file_ && !SeekFile(file_, pos)) return false;
  pos_ = pos;
  return true;
}

}  // namespace audiofile
