// Where the running program lives, for things shipped beside it (the inference
// library, the embedding model) and for writing its path into other programs'
// configuration. On Linux this reads /proc/self/exe. Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vorn::platform {

// Absolute path of the running executable, symlinks resolved; none when it
// cannot be determined.
std::optional<std::string> executable_path();

// The folder holding it.
std::optional<std::string> executable_dir();

}  // namespace vorn::platform
