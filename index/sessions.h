// Conversations as stored: the `sessions` row (source, title, project, end
// time, counts) and the handovers made of them. Their turns are read and
// written through turn_reading.h and turn_writing.h; their fingerprints are
// in fingerprints.h; a capture is laid onto them by capture_merge.h.
//
// Operations run on the caller's connection and never raise: reads give
// "absent" on failure, writes give false.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct Session {
  std::string session_id;
  std::string source;
  std::string title;
  std::string project;       // display name; browser sources put their source id here
  std::string project_path;  // empty when the conversation has no folder
  std::string branch;        // empty when unknown
  int64_t ended_at = 0;      // Unix ms of the last turn
  uint32_t turns = 0;
  uint32_t active_minutes = 0;
};

// Roles written by the readers: "You", "Assistant", "Exchange" (both, or
// unknown speaker). Live page capture can store other labels.
struct Turn {
  std::string role;
  std::string body;
  bool operator==(const Turn&) const = default;
};

// Inserts or overwrites the row; indexed_at is now_ms().
bool put_session(Db& db, const Session& s);

// Whether the conversation has a row.
bool session_exists(Db& db, std::string_view session_id);
// The source of the stored session; none when there is none (or on failure).
// Capture sources check it so as never to write over another source's conversation.
std::optional<std::string> session_source(Db& db, std::string_view session_id);
// The same, telling a failed read (SQLite's words) from a conversation not
// stored: a writer that took one for the other could replace what is not its own.
std::expected<std::optional<std::string>, std::string> read_session_source(
    Db& db, std::string_view session_id);

// put_session, session_exists and is_seen for many conversations in a row on
// one connection (the indexing pass): each statement is prepared once, since
// preparing it costs more than running it. Results as the free functions,
// except that session_exists answers true when the read fails.
// Belongs to the connection's thread; must not outlive the connection.
class SessionRowWriter {
 public:
  explicit SessionRowWriter(Db& db);
  // With `changed`: whether the row now says anything it did not say before
  // (its time aside).
  bool put_session(const Session& s, bool* changed = nullptr);
  bool session_exists(std::string_view session_id);
  bool is_seen(std::string_view session_id, std::string_view fingerprint);

 private:
  Db& db_;
  Stmt touch_, put_, exists_, seen_;
};

// made_at is whole Unix seconds.
bool record_handover(Db& db, std::string_view session_id, int64_t made_at);

}  // namespace vorn
