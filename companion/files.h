// The few file services the companion's core needs, on UTF-8 paths: a
// link-time seam, files_win32.cpp (wide API) in the Windows build,
// files_posix.cpp natively.
// [any thread]
#pragma once

#include <cstdint>
#include <string>

namespace vlink {

// A file's size and modification time (in the platform's own units, only
// ever compared for equality); false when there is no such file.
bool FileStamp(const std::string& path, std::uint64_t* size, std::uint64_t* mtime);

bool ReadTextFile(const std::string& path, std::string* text);

// True when anything (a file, a folder) has this name.
bool PathExists(const std::string& path);
// Renames `from` to `to`, which must not exist yet; false when it could not.
bool RenameFile(const std::string& from, const std::string& to);

// Writes `text` to a new file beside `path` and renames it over `path`, so
// that a reader (or a crash half-way) sees the old file or the new one,
// never a mix. False, and `path` untouched, when it could not.
bool ReplaceTextFile(const std::string& path, const std::string& text);

// The companion's folder under the user's application-data folder
// (created when missing), with a trailing separator; empty when none.
std::string AppDataFolder();

}  // namespace vlink
