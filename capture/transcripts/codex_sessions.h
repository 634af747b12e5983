// Codex sessions: the JSON Lines files the Codex command-line agent writes
// under ~/.codex/sessions (in dated subfolders, at most three levels deep).
// They are listed as WorkItem records (source "codex") and read as
// "You:"/"Assistant:" text. A listing reads only files whose stamp (see
// file_stamp) moved since they were last read: what each file gave is kept
// in the index's codex_digest table (as transcript_digest keeps Claude's)
// and in a process-wide memory.
//
// Readers never fail their caller: unreadable folders and files and lines
// that are not JSON are skipped; what cannot be decoded reads as U+FFFD; a
// file of any size is read in bounded memory (a line too long to hold is cut
// and says so). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "capture/transcripts/history_pieces.h"
#include "capture/transcripts/work_item.h"

namespace vorn {

// ~/.codex/sessions when it is a folder (links followed).
std::optional<std::string> codex_sessions_root();

struct CodexFile {
  std::string path;
  int64_t mtime_ms = 0;  // of the entry itself (links not followed)
  uint64_t size = 0;
  bool is_link = false;
  int64_t change_ns = 0;
  uint64_t inode = 0;
};

// Appends every "*.jsonl" entry found in the folder and up to three levels of
// subfolders below it (the root is depth 0), in listing order.
void collect_codex_files(const std::string& folder, int depth, std::vector<CodexFile>& out);

// One session file as a WorkItem; none when it cannot be read or holds no
// prompt of the person (injected context blocks are not prompts).
std::optional<WorkItem> digest_codex_session(const std::string& path, int64_t mtime_ms);

// What each file gives, as digest_codex_session: taken from what a listing
// remembered of a file that has not moved since, the others read (side by
// side) and then remembered in the index the way a listing remembers them.
// Without an index connection (or one without the digest table) every file is
// read. The connection must not be in a transaction.
std::vector<std::optional<WorkItem>> digest_codex_files(const std::vector<CodexFile>& files,
                                                        Db* index);

// The newest `limit` files (by modification time) digested, newest first by
// end time. Files without a prompt are not replaced by older ones. Keeps what
// each file gave on the given index connection (not in a transaction) or,
// without one, on a connection of its own.
std::vector<WorkItem> scan_codex_sessions(size_t limit, Db* index = nullptr);

// The session's text, "You:\n…" and "Assistant:\n…" blocks separated by blank
// lines; none for an invalid id, an unknown session or one without messages.
std::optional<std::string> read_codex_session(const std::string& session_id);

// The same text a message at a time (see history_pieces.h); none for an
// invalid id or an unknown session. A session without messages gives no
// piece.
std::unique_ptr<HistoryPieces> codex_history(const std::string& session_id);

}  // namespace vorn
