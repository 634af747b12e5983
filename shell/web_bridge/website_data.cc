#include "shell/web_bridge/website_data.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/files/folders.h"

namespace vorn::shell {
namespace {

constexpr mode_t kPrivate = 0700;

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A real folder (not a link to one somewhere else).
bool is_own_folder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Moves an old folder to `to` when there is one and nothing is there yet; an
// old folder left where it is gets closed to others.
void adopt(const std::optional<std::string>& old, const std::string& to) {
  if (!old || *old == to || !is_own_folder(*old)) return;
  if (!exists(to) && std::rename(old->c_str(), to.c_str()) == 0) return;
  chmod(old->c_str(), kPrivate);
}

bool private_folder(const std::string& path) {
  return make_dirs(path, kPrivate) && is_own_folder(path) && chmod(path.c_str(), kPrivate) == 0;
}

}  // namespace

std::optional<WebsiteDataFolders> prepare_website_data(const std::string& folder,
                                                       const std::optional<std::string>& old_data,
                                                       const std::optional<std::string>& old_cache) {
  WebsiteDataFolders folders{folder, join_path(folder, "cache")};
  // The parent first, so that a folder moved in lands where no one else can look.
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(folder.substr(0, slash), kPrivate)) return std::nullopt;
  adopt(old_data, folders.data);
  if (!private_folder(folders.data)) return std::nullopt;
  adopt(old_cache, folders.cache);
  if (!private_folder(folders.cache)) return std::nullopt;
  return folders;
}

std::optional<std::string> engine_default_data(const std::string& program) {
  std::optional<std::string> base = data_home_dir();
  if (!base || program.empty()) return std::nullopt;
  return join_path(*base, program);
}

std::optional<std::string> engine_default_cache(const std::string& program) {
  std::optional<std::string> base = cache_home_dir();
  if (!base || program.empty()) return std::nullopt;
  return join_path(*base, program);
}

}  // namespace vorn::shell
