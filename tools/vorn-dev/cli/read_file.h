// Reading a whole file named on the command line.
#pragma once

#include <expected>
#include <string>

namespace vorn::dev {

// The file's bytes, or an error text naming the file.
std::expected<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace vorn::dev
