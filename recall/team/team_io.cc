#include "recall/team/team_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "base/folders.h"
#include "base/ids.h"

namespace vorn {

namespace {

// Opens the entry `name` of the folder `dir` for reading only when it is a
// regular file, checking before the open (so a FIFO or device is never
// opened) and after it (so a swap between the two checks is caught). Links
// are never followed; the open never blocks.
int open_regular_at(int dir, const std::string& name, struct stat& st) {
  struct stat before {};
  if (fstatat(dir, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
    return -1;
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino ||
      st.st_dev != before.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to `limit` bytes; none on a read error.
std::optional<std::string> read_up_to(int fd, size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> read_regular_at(int dir, const std::string& name, size_t cap,
                                           bool head) {
  struct stat st {};
  int fd = open_regular_at(dir, name, st);
  if (fd < 0) return std::nullopt;
  if (!head && static_cast<uint64_t>(st.st_size) > cap) {
    close(fd);
    return std::nullopt;
  }
  // One byte past the cap tells a file that grew since the stat.
  std::optional<std::string> text = read_up_to(fd, head ? cap : cap + 1);
  close(fd);
  if (!text || (!head && text->size() > cap)) return std::nullopt;
  return text;
}

std::optional<std::string> read_regular(const std::string& path, size_t cap, bool head) {
  return read_regular_at(AT_FDCWD, path, cap, head);
}

std::optional<std::string> real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  free(resolved);
  return out;
}

bool write_all(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string temp_suffix() {
  if (std::optional<std::array<uint8_t, 16>> bytes = random_bytes())
    return hex_lower(bytes->data(), 8);
  static unsigned counter = 0;
  return std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

std::optional<std::string> read_team_file(const std::string& path, size_t cap) {
  return read_regular(path, cap, false);
}

std::optional<std::string> read_team_file_head(const std::string& path, size_t cap) {
  return read_regular(path, cap, true);
}

std::optional<std::string> read_team_file_within(const std::string& folder, const std::string& path,
                                                 size_t cap) {
  // A relative path would be read against whatever folder the program runs in.
  if (path.empty() || path.front() != '/') return std::nullopt;
  size_t slash = path.rfind('/');
  std::string base = path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::optional<std::string> root = real_path(folder);
  std::optional<std::string> dir = real_path(slash == 0 ? "/" : path.substr(0, slash));
  if (!root || !dir) return std::nullopt;
  std::string prefix = *root == "/" ? "/" : *root + "/";
  if (*dir != *root && !dir->starts_with(prefix)) return std::nullopt;

  // Walk down from the folder without following links, so a folder swapped
  // for a link after the check above still cannot lead outside.
  int fd = open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string_view below =
      *dir == *root ? std::string_view() : std::string_view(*dir).substr(prefix.size());
  while (!below.empty()) {
    size_t cut = below.find('/');
    std::string part(below.substr(0, cut));
    below = cut == std::string_view::npos ? std::string_view() : below.substr(cut + 1);
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    if (next < 0) return std::nullopt;
    fd = next;
  }
  std::optional<std::string> text = read_regular_at(fd, base, cap, false);
  close(fd);
  return text;
}

std::optional<struct stat> team_entry_stat(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool replace_team_file(const std::string& folder, std::string_view name, std::string_view text) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  std::string target = join_path(folder, std::string(name));
  std::optional<mode_t> keep_mode;
  struct stat old {};
  if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) keep_mode = old.st_mode & 07777;

  std::string temp = join_path(folder, "." + std::string(name) + "." + temp_suffix() + ".tmp");
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
  if (ok && keep_mode) ok = fchmod(fd, *keep_mode) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself survives a crash only once the folder is flushed too.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace vorn
