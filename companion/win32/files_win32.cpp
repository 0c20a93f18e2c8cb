/*
 * Reaches the disk for the companion through the wide Win32 calls, with UTF-8 paths converted on
 * the way in. A file's size and write time form the stamp by which a cached tempo is looked up.
 * Failure comes back as false or an empty string, which callers test instead of an error code.
 */
#include <windows.h>
#include <shlobj.h>

#include "files.h"
#include "wide.h"

namespace vlink {

// Each result joins two 32-bit halves: high 1 and low 5 give 4294967301. On false neither output
// is written.
bool FileStamp(const std::string& path, std::uint64_t* size, std::uint64_t* mtime) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  *mtime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
  return true;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  // Without FILE_SHARE_WRITE the open fails while another handle has the file open for writing.
  HANDLE f = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  text->clear();
  char buffer[8192];
  DWORD n = 0;
  while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) text->append(buffer, n);
  CloseHandle(f);
  return true;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING: a name that is there stays.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool ReplaceTextFile(const std::string& path, const std::string& text) {
  const std::wstring target = Wide(path);
  // The sibling name keeps both files in one folder, so the final move is a rename within the
  // volume.
  const std::wstring fresh = target + L".new";
  HANDLE f = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  // The call stands before `&& ok` so that it runs even after a failed write; likewise the close
  // below, or the handle would leak.
  ok = FlushFileBuffers(f) && ok;
  ok = CloseHandle(f) && ok;
  // The old file stays untouched until this move, and a failed write never reaches it.
  if (!ok || !MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}

std::string AppDataFolder() {
  wchar_t base[MAX_PATH];
  // The empty result makes WinMain leave the settings path empty, and settings are then neither
  // loaded nor saved.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base))) return std::string();
  std::wstring folder = std::wstring(base) + L"\\Veloriant Link";
  CreateDirectoryW(folder.c_str(), nullptr);
  return Utf8(folder) + "\\";
}

}  // namespace vlink
