// Threads across assistants: one piece of work carried from one assistant to
// another is one thread, and each assistant's session is a member. A handover
// marks its thread as awaiting a continuation; a new session in the same
// project folder that began within 20 minutes after the mark claims it (see
// claim_awaiting_thread).
// Operations never raise.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

inline constexpr int64_t kAwaitWindowMs = 1200000;  // 20 minutes

std::optional<std::string> thread_of_session(Db& db, std::string_view session_id);

// True when the statement ran, also when the membership already existed.
bool join_thread(Db& db, std::string_view thread_id, std::string_view session_id,
                 std::string_view source);

// The session's thread, created when it has none. The thread's project is the
// session's folder, else the caller's fallback. None when a read or write
// failed.
std::optional<std::string> ensure_thread(Db& db, std::string_view session_id,
                                         std::string_view title,
                                         std::string_view fallback_project);

// Marks the thread as awaiting a continuation (never for a thread without a
// project, nor an unknown one); false when a read or the write failed.
bool set_awaiting(Db& db, std::string_view thread_id);

// For a session new to the index, with a project folder and no thread: joins
// the thread of that folder marked most recently at or before the session's
// first turn and less than 20 minutes before it, and clears its mark. A
// conversation that began before the handover, or whose first turn is not
// known (0), never claims. Returns the thread joined, if any.
std::optional<std::string> claim_awaiting_thread(Db& db, std::string_view session_id,
                                                 std::string_view source,
                                                 std::string_view project_path,
                                                 int64_t first_turn_ms);

// The same, telling a failure from finding nothing to claim: the thread
// joined (none when there was none), or SQLite's words when a read or write
// failed. Joining and clearing the mark are one transaction, so a failure
// leaves the thread awaiting and the session outside it.
std::expected<std::optional<std::string>, std::string> try_claim_awaiting_thread(
    Db& db, std::string_view session_id, std::string_view source, std::string_view project_path,
    int64_t first_turn_ms);

// The project folders that have a thread awaiting a continuation (any mark).
std::vector<std::string> awaiting_projects(Db& db);

// Each such folder with its earliest mark (Unix ms); SQLite's words when the
// read failed.
std::expected<std::vector<std::pair<std::string, int64_t>>, std::string> awaiting_marks(Db& db);

}  // namespace vorn
