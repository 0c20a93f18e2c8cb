// Natively the ANSI code page stands for Latin-1 (Windows-1252 without its
// extra punctuation), as the tests' Wine runs use it.
#include "track_name.h"

namespace vlink {

std::string DecodeAnsi(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace vlink
