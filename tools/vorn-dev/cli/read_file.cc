#include "tools/vorn-dev/cli/read_file.h"

#include <sys/stat.h>

#include <fstream>

namespace vorn::dev {

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::unexpected("cannot read " + path + ": no such file");
  if (!S_ISREG(st.st_mode)) return std::unexpected("cannot read " + path + ": not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path);
  // One buffer of the file's size, filled straight from the file: large
  // files are read once, not grown by copies.
  std::string text;
  text.resize_and_overwrite(static_cast<size_t>(st.st_size), [&](char* buf, size_t n) {
    in.read(buf, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount());
  });
  return text;
}

}  // namespace vorn::dev
