/*
 * Reads the /proc/self/exe link for the program's path and strips its last component to get its
 * folder.
 */
#include "platform/system/executable.h"

#include <unistd.h>

#include <vector>

namespace vorn::platform {

std::optional<std::string> executable_path() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // A result that fills the buffer may have been cut short, so the buffer doubles from 4096
    // bytes until it reaches 1 MiB.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> executable_dir() {
  std::optional<std::string> path = executable_path();
  if (!path) return std::nullopt;
  size_t slash = path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // A program at the root, such as "/vorn", gives "/" rather than an empty folder.
  return slash == 0 ? std::string("/") : path->substr(0, slash);
}

}  // namespace vorn::platform
