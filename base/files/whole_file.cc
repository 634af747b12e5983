#include "base/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/text/ids.h"

namespace vorn {

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{
      .device = static_cast<uint64_t>(st.st_dev),
      .inode = static_cast<uint64_t>(st.st_ino),
      .size = static_cast<int64_t>(st.st_size),
      .modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
      .changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
  };
}

ReadProblem problem_of(int err) {
  return err == ENOENT || err == ENOTDIR ? ReadProblem::kMissing : ReadProblem::kUnreadable;
}

// Opens the entry `name` of the folder `dir` (or a path, with AT_FDCWD) for
// reading only when it is a regular file, checking before the open (so a FIFO
// or device is never opened) and after it (so a swap between the two checks
// is caught).
std::expected<int, ReadProblem> open_regular(int dir, const std::string& name, struct stat& st) {
  struct stat before {};
  if (fstatat(dir, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(problem_of(errno));
  if (!S_ISREG(before.st_mode)) return std::unexpected(ReadProblem::kNotRegular);
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno == ELOOP ? ReadProblem::kNotRegular : problem_of(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino ||
      st.st_dev != before.st_dev) {
    close(fd);
    return std::unexpected(ReadProblem::kNotRegular);
  }
  return fd;
}

// Reads up to `limit` bytes, room for `expected` made at once; none on a read error.
std::optional<std::string> read_up_to(int fd, size_t limit, size_t expected) {
  std::string out;
  out.reserve(std::min(limit, expected));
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

std::expected<std::string, ReadProblem> read_regular(int dir, const std::string& name, size_t cap,
                                                     bool head, FileIdentity* identity) {
  struct stat st {};
  std::expected<int, ReadProblem> fd = open_regular(dir, name, st);
  if (!fd) return std::unexpected(fd.error());
  if (identity) *identity = identity_of(st);
  if (!head && static_cast<uint64_t>(st.st_size) > cap) {
    close(*fd);
    return std::unexpected(ReadProblem::kTooLarge);
  }
  // One byte past the cap tells a file that grew since the stat.
  std::optional<std::string> text =
      read_up_to(*fd, head ? cap : cap + 1, static_cast<size_t>(st.st_size) + 1);
  close(*fd);
  if (!text) return std::unexpected(ReadProblem::kUnreadable);
  if (!head && text->size() > cap) return std::unexpected(ReadProblem::kTooLarge);
  return std::move(*text);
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

// Gives the temporary file `fd` the owner and group of the file it replaces.
// The superuser can and must: a file of the person's that came back owned by
// root would be one they could no longer change. Anyone else cannot give a
// file away (nor, outside their groups, change its group); their write goes
// on with what the system allows, as any editor's save does.
bool keep_owner(int fd, const struct stat& old) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return false;
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  return geteuid() != 0;
}

std::string temp_suffix() {
  if (std::optional<std::array<uint8_t, 16>> bytes = random_bytes())
    return hex_lower(bytes->data(), 8);
  static unsigned counter = 0;
  return std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::expected<std::string, ReadProblem> read_regular_file(const std::string& path, size_t cap,
                                                          FileIdentity* identity) {
  return read_regular(AT_FDCWD, path, cap, false, identity);
}

std::expected<std::string, ReadProblem> read_regular_file_at(int dir, const std::string& name,
                                                             size_t cap) {
  return read_regular(dir, name, cap, false, nullptr);
}

std::expected<std::string, ReadProblem> read_regular_file_head(const std::string& path,
                                                               size_t cap) {
  return read_regular(AT_FDCWD, path, cap, true, nullptr);
}

std::optional<std::string> resolve_file_link(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;
    return std::nullopt;
  }
  if (!S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  free(resolved);
  return out;
}

ReplaceOutcome replace_file(const std::string& path, std::string_view text,
                            const ReplaceOptions& options) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return ReplaceOutcome::kFailed;

  struct stat old {};
  bool keep = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (keep && old.st_nlink > 1) return ReplaceOutcome::kHardLinked;

  std::string temp = folder + "/." + name + "." + temp_suffix() + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(options.new_file_mode));
  if (fd < 0) return ReplaceOutcome::kFailed;
  bool ok = write_all(fd, text);
  if (ok && keep) ok = keep_owner(fd, old);
  // After the owner: changing it may clear the set-id bits.
  if (ok && keep) ok = fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return ReplaceOutcome::kFailed;
  }
  if (options.still_current && !options.still_current()) {
    unlink(temp.c_str());
    return ReplaceOutcome::kAbandoned;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return ReplaceOutcome::kFailed;
  }
  // The rename itself survives a crash only once the folder is flushed too.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ReplaceOutcome::kReplaced;
}

}  // namespace vorn
