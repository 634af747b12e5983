#include "capture/transcripts/transcript_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text/utf8.h"
#include "capture/transcripts/transcript_text.h"

namespace vorn {

namespace {

constexpr size_t kChunkBytes = 256 * 1024;

FileInfo info_of(const struct stat& st) {
  FileInfo fi;
  fi.mtime_ms = modified_ms(st.st_mtim);
  fi.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  fi.is_folder = S_ISDIR(st.st_mode);
  fi.is_regular = S_ISREG(st.st_mode);
  return fi;
}

}  // namespace

std::optional<FileInfo> file_info(const std::string& path, bool follow_links) {
  struct stat st {};
  int rc = follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return info_of(st);
}

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (true) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (!e) break;
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

std::optional<std::string_view> file_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string file_stem(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return sanitize_utf8(name);
}

std::optional<std::string> read_small_file(const std::string& path, uint64_t max_bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char chunk[64 * 1024];
  while (out.size() <= max_bytes) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  // The file grew past the cap while it was read.
  if (out.size() > max_bytes) return std::nullopt;
  return out;
}

LineReader::LineReader(const std::string& path) {
  // O_NONBLOCK: a FIFO named like a transcript must not hang the reader in
  // open(); it is refused below as not a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  info_ = info_of(st);
  if (info_.size > kTranscriptMaxBytes) {
    close(fd);
    return;
  }
  fd_ = fd;
}

LineReader::~LineReader() {
  if (fd_ >= 0) close(fd_);
}

bool LineReader::fill() {
  if (eof_) return false;
  // Drop what was handed out, keep the unfinished line.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  uint64_t room = kTranscriptMaxBytes - consumed_;
  if (room == 0) {
    eof_ = true;
    return false;
  }
  size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, room));
  size_t old = buf_.size();
  buf_.resize(old + want);
  ssize_t n;
  do {
    n = read(fd_, buf_.data() + old, want);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    buf_.resize(old);
    eof_ = true;
    return false;
  }
  buf_.resize(old + static_cast<size_t>(n));
  consumed_ += static_cast<uint64_t>(n);
  return true;
}

std::optional<std::string_view> LineReader::next() {
  if (fd_ < 0) return std::nullopt;
  size_t search_from = pos_;
  while (true) {
    size_t nl = buf_.find('\n', search_from);
    if (nl != std::string::npos) {
      std::string_view line(buf_.data() + pos_, nl - pos_);
      pos_ = nl + 1;
      return line;
    }
    size_t scanned = buf_.size() - pos_;
    if (!fill()) break;
    search_from = pos_ + scanned;
  }
  // The end: whatever is left is the last line, without its "\n". A file that
  // ends with "\n" has no further (empty) line.
  if (pos_ >= buf_.size()) return std::nullopt;
  std::string_view line(buf_.data() + pos_, buf_.size() - pos_);
  pos_ = buf_.size();
  return line;
}

}  // namespace vorn
