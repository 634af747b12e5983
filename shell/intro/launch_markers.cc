/*
 * Finds, tests and writes the launch marker files and picks the first window from them.
 * marker_exists checks existence alone through stat, so the "1" that write_marker stores is not
 * what counts.
 */
#include "shell/intro/launch_markers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/folders.h"

namespace vorn::shell {

std::optional<std::string> marker_path(const std::optional<std::string>& data_dir, const char* marker) {
  // An empty data folder is treated like no data folder, so no marker path is produced from it.
  if (!data_dir || data_dir->empty()) return std::nullopt;
  return join_path(*data_dir, marker);
}

bool marker_exists(const std::optional<std::string>& path) {
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0;
}

void write_marker(const std::optional<std::string>& path) {
  if (!path) return;
  size_t slash = path->rfind('/');
  // Parent folders are made first, and nothing is written if that fails; a bare name or a file
  // directly under the root skips folder creation.
  if (slash != std::string::npos && slash > 0 && !make_dirs(path->substr(0, slash), 0700)) return;
  // O_NOFOLLOW makes open fail when the last path part is a symlink; 0600 leaves the marker
  // readable by its owner only.
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = ::write(fd, "1", 1);
  (void)written;
  ::close(fd);
}

FirstWindow first_window(bool onboarded, bool intro_seen) {
  // Onboarded wins over intro_seen: (true, false) still gives home.
  if (onboarded) return FirstWindow::kHome;
  return intro_seen ? FirstWindow::kWelcome : FirstWindow::kIntro;
}

}  // namespace vorn::shell
