#include "platform/system/downloads_dir.h"

#include <sys/stat.h>

#include "base/files/whole_file.h"

namespace vorn::platform {
namespace {

// A user-dirs file is a handful of lines; anything bigger is not one.
constexpr size_t user_dirs_cap = 64 * 1024;

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The text between the double quotes, with backslash escapes undone; none
// when the quotes are missing or unbalanced.
std::optional<std::string> unquote(std::string_view v) {
  if (v.size() < 2 || v.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '\\' && i + 1 < v.size()) {
      out += v[++i];
    } else if (c == '"') {
      if (!trim_blanks(v.substr(i + 1)).empty()) return std::nullopt;
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_user_dirs_download(std::string_view user_dirs,
                                                    std::string_view home) {
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
  std::optional<std::string> found;
  size_t start = 0;
  while (start < user_dirs.size()) {
    size_t nl = user_dirs.find('\n', start);
    std::string_view line =
        user_dirs.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? user_dirs.size() : nl + 1;
    line = trim_blanks(line);
    if (!line.starts_with(key)) continue;
    std::optional<std::string> value = unquote(line.substr(key.size()));
    if (!value) continue;
    std::string path;
    if (*value == "$HOME") {
      path = std::string(home);
    } else if (value->starts_with("$HOME/")) {
      path = std::string(home) + value->substr(5);
    } else if (value->starts_with("/")) {
      path = *value;
    } else {
      continue;
    }
    if (path.empty()) continue;
    // The desktop's own tools read the file as shell assignments: the last one wins.
    found = path;
  }
  return found;
}

std::string downloads_dir(const std::string& home, const std::string& config_home) {
  std::string fallback = home + "/Downloads";
  // Only a regular file is read (a link to one followed, as a dotfiles folder
  // keeps it): a FIFO or device there would hold the look-up, and with it
  // every save to Downloads, until something wrote to it.
  std::optional<std::string> file = resolve_file_link(config_home + "/user-dirs.dirs");
  std::expected<std::string, ReadProblem> text =
      file ? read_regular_file_head(*file, user_dirs_cap) : std::unexpected(ReadProblem::kMissing);
  if (text) {
    std::optional<std::string> dir = parse_user_dirs_download(*text, home);
    // An entry naming a folder that is not there (renamed since, or the
    // file carried over from another machine) loses to a Downloads folder
    // that is.
    if (dir && !is_directory(*dir) && is_directory(fallback)) return fallback;
    if (dir) return *dir;
  }
  return fallback;
}

}  // namespace vorn::platform
