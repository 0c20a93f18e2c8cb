// Text files as the tools write them (the player's event logs, the
// companion's log, plugin.ini): read line by line, a Windows line end taken
// off each line.
#pragma once

#include <string>
#include <vector>

namespace support {

// The file's lines without their ends; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace support
