// The files under src/panel/resources that this program writes: the six
// pictures and the resource script that puts them and the panel's template
// into the module. The script is written from the layout's table, so the
// template's ids, labels and rectangles are stated in one place only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct ResourceFile {
  std::string name;  // file name within the resources directory
  std::vector<std::uint8_t> bytes;
};

// Every file, drawn and encoded afresh.
std::vector<ResourceFile> BuildResources();

// Writes them into `directory`; false (with a message on stderr) when a
// file cannot be written.
bool WriteResources(const std::string& directory);

}  // namespace art
