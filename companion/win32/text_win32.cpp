/*
 * Turns text in the system's ANSI code page into UTF-8 by way of UTF-16, the form Windows converts
 * every code page through.
 */
#include <windows.h>

#include "track_name.h"
#include "wide.h"

namespace vlink {

std::string DecodeAnsi(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  return Utf8(wide);
}

}  // namespace vlink
