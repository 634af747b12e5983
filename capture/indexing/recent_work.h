// Recent work: the short list of the latest conversations, from Claude
// transcripts, Cursor chats and the index's other sessions, newest first, for
// the quick grab and the front end. Best effort: a missing index leaves out
// the index's part (and the Claude scan then runs without its cache).
// Thread-safe: every call opens its own index connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "capture/transcripts/work_item.h"

namespace vorn {

// How many items each part of recent work contributes.
inline constexpr size_t kRecentPerSource = 12;

struct RecentSession {
  std::string session_id;
  std::string title;
  std::string source;
  int64_t ended_at = 0;
  int32_t turns = 0;
};

// Index sessions that no transcript reader lists (every source but
// "claude-code", "cowork" and "cursor"), newest first; empty on failure.
std::vector<RecentSession> recent_sessions(Db& db, int64_t limit);

// The row as a WorkItem: no project, last prompt or branch; 0 active minutes.
WorkItem session_work_item(const RecentSession& row);

// 12 Claude transcripts, 12 Cursor chats and 12 index sessions, sorted by end
// time newest first (equal times keep that order). Duplicates are kept.
std::vector<WorkItem> recent_work_items();

// The recent-work item with exactly this session id, if it is among them.
std::optional<WorkItem> find_recent_work(std::string_view session_id);

}  // namespace vorn
