// Reading other programs' files (agent transcripts, editor state, session
// notes) without ever failing the caller: folders that cannot be listed give
// nothing, files above the one byte cap shared by every transcript kind are
// never read, and text is handed out line by line, so a truncated last line,
// a binary file or an empty one cost nothing but the lines they spoil.
// Thread-safe (no shared state); a LineReader belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/folders.h"

namespace vorn {

// The most any reader reads of one file, for every transcript kind.
inline constexpr uint64_t kTranscriptMaxBytes = 64ull * 1024 * 1024;

struct FileInfo {
  int64_t mtime_ms = 0;  // modified_ms of the modification time
  uint64_t size = 0;
  bool is_folder = false;
  bool is_regular = false;
};

// Metadata of a path, following symbolic links or not; none when it cannot be read.
std::optional<FileInfo> file_info(const std::string& path, bool follow_links);

// The entry names of a folder ("." and ".." left out) in directory-listing
// order; empty when it cannot be listed.
std::vector<std::string> list_folder(const std::string& path);

// The extension of a file name: what follows its last ".", none when there is
// no "." or the name only starts with one (".jsonl" has none).
std::optional<std::string_view> file_extension(std::string_view name);
// The name without its extension, as text (invalid UTF-8 replaced).
std::string file_stem(std::string_view name);

// A whole file of at most `max_bytes`; none when it is missing, unreadable,
// not a regular file or larger.
std::optional<std::string> read_small_file(const std::string& path,
                                           uint64_t max_bytes = kTranscriptMaxBytes);

// Hands out the lines of a file, split at "\n" (a "\r" stays on its line),
// reading it in pieces and never more than kTranscriptMaxBytes in all. The
// last line may lack its "\n" (a transcript still being written).
class LineReader {
 public:
  // Opens the file; ok() is false when it is missing, unreadable, not a
  // regular file or larger than the cap.
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  const FileInfo& info() const { return info_; }
  // The next line, valid until the following call; none at the end or on a
  // read error.
  std::optional<std::string_view> next();

 private:
  bool fill();

  int fd_ = -1;
  FileInfo info_;
  std::string buf_;
  size_t pos_ = 0;         // start of the unread part of buf_
  uint64_t consumed_ = 0;  // bytes read from the file so far
  bool eof_ = false;
};

}  // namespace vorn
