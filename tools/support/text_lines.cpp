/*
 * Splits a file at newlines; a last line without one still counts, and blank lines stay as empty
 * strings.
 */
#include "text_lines.h"

#include <fstream>

namespace support {

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace support
