/*
 * Opens the index under the current HOME only when its file is already there, and checks that the
 * HOME folder exists. Each returns a text saying what is missing instead of creating anything.
 * Both rest on is_kind, a stat check: a directory for HOME, a regular file for the index path.
 */
#include "tools/vorn-dev/reading/existing_index.h"

#include <sys/stat.h>

#include "base/files/folders.h"
#include "index/index_db.h"

namespace vorn::dev {

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder; a failed stat, such as a
// missing path, counts as not that kind. Masking with S_IFMT compares only the file type bits.
bool is_kind(const std::string& path, mode_t kind) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

std::expected<void, std::string> home_folder_exists() {
  std::optional<std::string> home = home_dir();
  if (!home) return std::unexpected("HOME is not set: there is nothing to read");
  if (!is_kind(*home, S_IFDIR))
    return std::unexpected("HOME (" + *home + ") does not exist: there is nothing to read");
  return {};
}

std::expected<Db, std::string> open_existing_index() {
  std::optional<std::string> path = index_path();
  // A path with no data folder is reported as "(no data folder)". A folder standing at the index
  // path is refused too, because it is not a regular file.
  if (!path || !is_kind(*path, S_IFREG))
    return std::unexpected("nothing indexed under the current HOME: no index at " +
                           path.value_or("(no data folder)") + " (vorn-dev index makes one)");
  std::optional<Db> db = open_index_at(*path);
  if (!db) return std::unexpected("cannot open the index at " + *path);
  return std::move(*db);
}

}  // namespace vorn::dev
