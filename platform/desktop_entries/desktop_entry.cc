/*
 * Helpers for desktop entry files: quoting a program path for an Exec line, writing a file through
 * a temporary file and a rename, reading a file whole, and finding one key's value. The lookup
 * scans line by line and only looks inside the "[Desktop Entry]" group.
 */
#include "platform/desktop_entries/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vorn::platform {

std::string desktop_exec_argument(const std::string& path) {
  bool plain = true;
  for (char c : path) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
          c == '_' || c == '+')) {
      plain = false;
    }
  }
  std::string out;
  // A path of plain characters only, such as "/opt/vorn/bin/vorn", goes out unquoted; any other
  // character quotes the whole path.
  if (plain) return path;
  out += '"';
  for (char c : path) {
    // The string escape of the file applies first, so one backslash of the
    // quoting rule is written as two, and a literal backslash as four.
    if (c == '\\') {
      out += "\\\\\\\\";
      continue;
    }
    // A `"`, backtick or `$` gets one backslash, which the file's string escape writes as two:
    // "$v" becomes \\$v.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    // '%' starts an Exec field code, so it is doubled: "100%" becomes "100%%".
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

bool write_desktop_entry(const std::string& dir, const std::string& path, const std::string& text) {
  // The temporary file sits in the target's folder so the rename stays on one filesystem; mkstemp
  // fills in the X's in place.
  std::string tmp = dir + "/.vorn-entry-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file 0600, so the mode is set explicitly.
  bool ok = fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // fsync and close run even after a failed write so the descriptor is always closed; `&& ok`
  // keeps an earlier failure.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

std::optional<std::string> read_desktop_entry(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
  bool in_group = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other group header ends the group, so a key under "[Other]" is never returned.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != key) continue;
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace vorn::platform
