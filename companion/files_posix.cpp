/*
 * Provides file stamps, reading, renaming, whole-file replacement and the settings folder through
 * POSIX calls and C stdio. No state is kept between calls, and failure comes back as false or an
 * empty string. Replacement finishes and syncs a sibling file before renaming it, so the order of
 * its steps matters.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "files.h"

namespace vlink {

bool FileStamp(const std::string& path, std::uint64_t* size, std::uint64_t* mtime) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes; a folder does not.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  *mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // Cleared only once the file is open: a failed open leaves the caller's text as it was.
  text->clear();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  std::fclose(f);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
  return lstat(path.c_str(), &st) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // A hard link cannot replace a name that is there, so nothing is lost
  // to a race; the old name goes once the new one holds the file.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  return unlink(from.c_str()) == 0;
}

bool ReplaceTextFile(const std::string& path, const std::string& text) {
  const std::string fresh = path + ".new";
  FILE* f = std::fopen(fresh.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  // The call stands left of && so that the file is closed even after an earlier step failed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(fresh.c_str(), path.c_str()) != 0) {
    std::remove(fresh.c_str());
    return false;
  }
  return true;
}

std::string AppDataFolder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') base = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    base = std::string(home) + "/.config";
  else return std::string();
  // mkdir makes one level only, so the base has to come before the folder inside it.
  mkdir(base.c_str(), 0700);
  std::string folder = base + "/veloriant-link/";
  mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace vlink
