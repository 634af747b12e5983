/*
 * Resolves the home, XDG config, data and cache folders from the environment with fallbacks under
 * home, and offers path joining, recursive folder creation and stat-based type checks. Each XDG
 * getter goes through xdg_or, which falls back to home_dir, so every one of them is none when no
 * home is known.
 */
#include "base/files/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace vorn {

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// XDG base-directory variables only count when they hold an absolute path.
std::optional<std::string> xdg_or(const char* var, const char* fallback_under_home) {
  std::optional<std::string> v = env_value(var);
  // A relative value such as "cache" is ignored, not resolved against the working folder.
  if (v && !v->empty() && (*v)[0] == '/') return v;
  std::optional<std::string> home = home_dir();
  if (!home) return std::nullopt;
  return join_path(*home, fallback_under_home);
}

}  // namespace

std::optional<std::string> home_dir() {
  std::optional<std::string> home = env_value("HOME");
  if (!home) home = env_value("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::optional<std::string> app_support_dir() { return xdg_or("XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> data_home_dir() { return xdg_or("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> cache_home_dir() { return xdg_or("XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> data_dir() {
  std::optional<std::string> base = data_home_dir();
  if (!base) return std::nullopt;
  return join_path(*base, "app.vorn.desktop");
}

std::string join_path(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool a_slash = a.back() == '/';
  bool b_slash = b.front() == '/';
  // "/a/" joined with "/b" gives "/a/b", and "a" with "b" gives "a/b".
  if (a_slash && b_slash) return a + b.substr(1);
  if (a_slash || b_slash) return a + b;
  return a + "/" + b;
}

bool make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  // Anything existing that is not a folder fails at once, without walking its parents.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t pos = 0;
  while (true) {
    // Starting at pos + 1 skips a leading '/', so for "/x/y" the prefixes tried are "/x" and then
    // "/x/y"; EEXIST on any prefix is accepted.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  // The final stat decides the result, because EEXIST may have come from a file at the last
  // component.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vorn
