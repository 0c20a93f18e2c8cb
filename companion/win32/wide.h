// UTF-8 (the core's strings) to and from UTF-16 (the wide API's).
#pragma once

#include <windows.h>

#include <string>

namespace vlink {

inline std::wstring Wide(const std::string& utf8) {
  // The API fails on a zero length, so empty text returns before the call.
  if (utf8.empty()) return std::wstring();
  // The first call only measures. An explicit length instead of -1 leaves the terminator out of
  // the count, so `n` is the string's exact size.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

inline std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace vlink
