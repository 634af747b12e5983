#include "capture/transcripts/transcript_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <functional>

#include "base/json/bounded_json.h"
#include "base/text/utf8.h"
#include "capture/transcripts/transcript_text.h"

namespace vorn {

namespace {

constexpr size_t kChunkBytes = 256 * 1024;
// What is kept of a line too long to hold that is not JSON either: enough
// for the text tests a listing makes on a line's first fields.
constexpr size_t kRawPrefixBytes = 64 * 1024;

constexpr TranscriptLimits kDefaultLimits;
std::atomic<uint64_t> g_line_bytes{kDefaultLimits.line_bytes};
std::atomic<uint64_t> g_streamed_bytes{kDefaultLimits.streamed_bytes};

int64_t ns_of(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

FileInfo info_of(const struct stat& st) {
  FileInfo fi;
  fi.mtime_ms = modified_ms(st.st_mtim);
  fi.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  fi.is_folder = S_ISDIR(st.st_mode);
  fi.is_regular = S_ISREG(st.st_mode);
  fi.change_ns = ns_of(st.st_ctim);
  fi.inode = static_cast<uint64_t>(st.st_ino);
  return fi;
}

}  // namespace

TranscriptLimits transcript_limits() { return {g_line_bytes.load(), g_streamed_bytes.load()}; }

void set_transcript_limits(const TranscriptLimits& limits) {
  g_line_bytes.store(limits.line_bytes);
  g_streamed_bytes.store(limits.streamed_bytes);
}

int64_t unix_now_ns() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ns_of(ts);
}

std::string file_stamp(const FileInfo& info, int64_t now_ns) {
  // Taken of every transcript at every listing: written without the
  // temporaries of to_string.
  std::string stamp;
  stamp.reserve(96);
  char digits[24];
  for (int64_t part : {static_cast<int64_t>(info.size), info.mtime_ms,
                       static_cast<int64_t>(info.inode), info.change_ns}) {
    if (!stamp.empty()) stamp.push_back(':');
    stamp.append(digits, std::to_chars(digits, digits + sizeof digits, part).ptr);
  }
  if (info.change_ns >= now_ns - kStampSettleNs) stamp += ":unsettled";
  return stamp;
}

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

LineReader::LineReader(const std::string& path, uint64_t max_bytes)
    : max_bytes_(max_bytes), line_limit_(transcript_limits().line_bytes) {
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
  if (info_.size > max_bytes_) {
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
  uint64_t room = max_bytes_ - consumed_;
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

void LineReader::drop_nuls() {
  uint64_t dropped = 0;
  while (true) {
    size_t at = buf_.find_first_not_of('\0', pos_);
    if (at != std::string::npos) {
      dropped += at - pos_;
      pos_ = at;
      break;
    }
    // A run longer than what is held is dropped as it is read.
    dropped += buf_.size() - pos_;
    pos_ = buf_.size();
    if (!fill()) break;
  }
  if (dropped == 0) return;
  nul_runs_.lines++;
  nul_runs_.bytes += dropped;
}

std::optional<std::string_view> LineReader::next() {
  cut_ = false;
  if (fd_ < 0) return std::nullopt;
  drop_nuls();
  size_t search_from = pos_;
  while (true) {
    size_t nl = buf_.find('\n', search_from);
    if (nl != std::string::npos) {
      if (nl - pos_ > line_limit_) return read_long_line(nl - pos_, true);
      std::string_view line(buf_.data() + pos_, nl - pos_);
      pos_ = nl + 1;
      line_bytes_ = line.size();
      return line;
    }
    size_t scanned = buf_.size() - pos_;
    if (scanned > line_limit_) return read_long_line(scanned, false);
    if (!fill()) break;
    search_from = pos_ + scanned;
  }
  // The end: whatever is left is the last line, without its "\n". A file that
  // ends with "\n" has no further (empty) line.
  if (pos_ >= buf_.size()) return std::nullopt;
  if (buf_.size() - pos_ > line_limit_) return read_long_line(buf_.size() - pos_, true);
  std::string_view line(buf_.data() + pos_, buf_.size() - pos_);
  pos_ = buf_.size();
  line_bytes_ = line.size();
  return line;
}

// The line starting at pos_ is longer than the limit: `scanned` bytes of it
// are in buf_, which is all of it when `whole` (its "\n", if any, follows
// them); the rest is read piece by piece straight from the file, and only
// its bounded copy is kept.
std::string_view LineReader::read_long_line(size_t scanned, bool whole) {
  cut_ = true;
  uint64_t total = scanned;
  std::string raw_prefix(buf_.data() + pos_, std::min<size_t>(scanned, kRawPrefixBytes));
  std::string piece, rest;
  bool first = true, line_ended = whole;
  if (whole) {
    // What follows the line stays where it is.
    rest.assign(buf_, std::min(pos_ + scanned + 1, buf_.size()));
  }
  std::function<std::string_view()> more = [&]() -> std::string_view {
    if (first) {
      first = false;
      return std::string_view(buf_.data() + pos_, scanned);
    }
    if (line_ended) return {};
    uint64_t room = max_bytes_ - consumed_;
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, room));
    piece.resize(want);
    ssize_t n = 0;
    if (want > 0) {
      do {
        n = read(fd_, piece.data(), want);
      } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
      eof_ = true;
      line_ended = true;
      return {};
    }
    consumed_ += static_cast<uint64_t>(n);
    std::string_view got(piece.data(), static_cast<size_t>(n));
    size_t nl = got.find('\n');
    if (nl == std::string_view::npos) {
      total += got.size();
      return got;
    }
    line_ended = true;
    rest.assign(got.substr(nl + 1));
    total += nl;
    return got.substr(0, nl);
  };
  BoundedJson copy = read_bounded_json(more, static_cast<size_t>(line_limit_));
  while (!more().empty()) {
  }
  buf_ = std::move(rest);
  pos_ = 0;
  long_line_ = copy.value ? json_dump(*copy.value) : std::move(raw_prefix);
  line_bytes_ = total;
  return long_line_;
}

}  // namespace vorn
