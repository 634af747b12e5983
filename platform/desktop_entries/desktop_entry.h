// Desktop entry files (the freedesktop.org format) that Vorn writes for the
// desktop: the handler of `vorn:` links and the autostart entry. Pure
// helpers, and writing a file whole. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// A program path as an Exec argument: as it is when it holds only plain
// characters, else quoted with the reserved characters escaped ('%' doubled).
std::string desktop_exec_argument(const std::string& path);

// Writes `text` to `path` (in `dir`, which must exist) through a temporary
// file in the same folder, fsync and a rename; mode 0644. False on failure
// (nothing is left behind then).
bool write_desktop_entry(const std::string& dir, const std::string& path, const std::string& text);

// A file's whole contents; none when it cannot be read.
std::optional<std::string> read_desktop_entry(const std::string& path);

// The value of `key` in the "[Desktop Entry]" group; none when absent.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);

}  // namespace vorn::platform
