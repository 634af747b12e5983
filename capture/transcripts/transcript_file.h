// Reading other programs' files (agent transcripts, editor state, session
// notes) without ever failing the caller: folders that cannot be listed give
// nothing, and text is handed out line by line in bounded memory, whatever
// the size of the file, so a truncated last line, a binary file or an empty
// one cost nothing but the lines they spoil, and a line too long to hold
// whole (TranscriptLimits, the same for every transcript kind) is read into
// a bounded copy that says it was cut.
// Thread-safe (the limits are process-wide and read atomically); a
// LineReader belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/folders.h"

namespace vorn {

// The largest file read whole into memory: small files of other programs,
// and a Claude transcript read as structured messages for a handover.
inline constexpr uint64_t kTranscriptMaxBytes = 64ull * 1024 * 1024;

// How much of a transcript is held at once, for every transcript kind.
struct TranscriptLimits {
  // The longest line read whole. A longer one (a message with a pasted log,
  // a tool's output) is read in pieces, its texts kept up to this many bytes
  // (see bounded_json.h), and said to be cut.
  uint64_t line_bytes = 8ull * 1024 * 1024;
  // The indexing pass writes a conversation from a larger file to the index
  // as it reads it instead of holding its text whole.
  uint64_t streamed_bytes = 32ull * 1024 * 1024;
};
TranscriptLimits transcript_limits();
// Tests lower the limits so that small files show what large ones do.
void set_transcript_limits(const TranscriptLimits& limits);

struct FileInfo {
  int64_t mtime_ms = 0;  // modified_ms of the modification time
  uint64_t size = 0;
  bool is_folder = false;
  bool is_regular = false;
  int64_t change_ns = 0;  // the status-change time, Unix ns
  uint64_t inode = 0;
};

// Metadata of a path, following symbolic links or not; none when it cannot be read.
std::optional<FileInfo> file_info(const std::string& path, bool follow_links);

// Longer than the coarsest timestamps of a file system a home may be on (FAT
// keeps two seconds).
inline constexpr int64_t kStampSettleNs = 3'000'000'000;

// The current time as Unix ns.
int64_t unix_now_ns();

// What a file was when it was looked at, to tell later whether its bytes may
// have changed since: size, modification time, inode and status-change time.
// Size and modification time alone miss an edit in place that keeps the
// length and puts the time back (a scrub with sed and touch -r, cp -p over
// it, a restore keeping times); every write, rename over the file or touch
// sets the status-change time to the current time, which nothing else can set.
// Only a change within the same clock tick as the file's last status change
// could hide: a stamp taken less than kStampSettleNs after that change says
// so (it ends in ":unsettled"), so it never equals the stamp taken once the
// file is quiet, and the file is read again once more then.
std::string file_stamp(const FileInfo& info, int64_t now_ns);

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

// Lines that began with a run of NUL bytes, and how many bytes those runs held.
struct NulRuns {
  size_t lines = 0;
  uint64_t bytes = 0;
  bool operator==(const NulRuns&) const = default;
};

// Hands out the lines of a file, split at "\n" (a "\r" stays on its line),
// reading it in pieces. A run of NUL bytes at the start of a line is dropped
// and counted: a crash in the middle of an append can leave zeros where the
// line was to be (the file grew, its bytes never came), and the writer's next
// line follows them, whole. The last line may lack its "\n" (a transcript still
// being written). A line longer than the limit's line_bytes is handed out as
// its bounded copy in compact JSON (its texts cut; see bounded_json.h), or,
// when it is not JSON, as its first bytes; cut() then says so.
class LineReader {
 public:
  // Opens the file; ok() is false when it is missing, unreadable, not a
  // regular file or larger than `max_bytes`.
  explicit LineReader(const std::string& path, uint64_t max_bytes = UINT64_MAX);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  const FileInfo& info() const { return info_; }
  // The next line, valid until the following call; none at the end or on a
  // read error.
  std::optional<std::string_view> next();
  // Whether the line next() gave was cut, and how long it was in the file.
  bool cut() const { return cut_; }
  uint64_t line_bytes() const { return line_bytes_; }
  // The NUL bytes dropped from the start of the lines given so far.
  const NulRuns& nul_runs() const { return nul_runs_; }

 private:
  bool fill();
  void drop_nuls();
  std::string_view read_long_line(size_t scanned, bool whole);

  int fd_ = -1;
  FileInfo info_;
  uint64_t max_bytes_ = UINT64_MAX;
  uint64_t line_limit_ = 0;
  std::string buf_;
  size_t pos_ = 0;         // start of the unread part of buf_
  uint64_t consumed_ = 0;  // bytes read from the file so far
  bool eof_ = false;
  bool cut_ = false;
  uint64_t line_bytes_ = 0;
  std::string long_line_;  // the copy of a line too long to hold
  NulRuns nul_runs_;
};

}  // namespace vorn
