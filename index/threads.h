// Threads across assistants: one piece of work carried from one assistant to
// another is one thread, and each assistant's session is a member. A handover
// marks its thread as awaiting a continuation; the next new session in the
// same project folder within 20 minutes claims it (see claim_awaiting_thread).
// Operations never raise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite_db.h"

namespace vorn {

inline constexpr int64_t kAwaitWindowMs = 1200000;  // 20 minutes

std::optional<std::string> thread_of_session(Db& db, std::string_view session_id);

// True when the statement ran, also when the membership already existed.
bool join_thread(Db& db, std::string_view thread_id, std::string_view session_id,
                 std::string_view source);

// The session's thread, created when it has none. The thread's project is the
// session's folder, else the caller's fallback.
std::optional<std::string> ensure_thread(Db& db, std::string_view session_id,
                                         std::string_view title,
                                         std::string_view fallback_project);

// Marks the thread as awaiting a continuation (never for a thread without a project).
void set_awaiting(Db& db, std::string_view thread_id);

// For a session new to the index, with a project folder and no thread: joins
// the thread of that folder marked most recently within 20 minutes and clears
// its mark. Returns the thread joined, if any.
std::optional<std::string> claim_awaiting_thread(Db& db, std::string_view session_id,
                                                 std::string_view source,
                                                 std::string_view project_path);

}  // namespace vorn
