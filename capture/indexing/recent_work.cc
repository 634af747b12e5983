/*
 * Builds the recent-work list from three parts: Claude transcripts and Cursor chats scanned
 * directly, and index sessions of other sources read by recent_sessions and turned into items by
 * session_work_item. All are sorted newest first, and find_recent_work searches that sorted list.
 */
#include "capture/indexing/recent_work.h"

#include <algorithm>
#include <limits>

#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/cursor_chats.h"
#include "index/index_db.h"

namespace vorn {

std::vector<RecentSession> recent_sessions(Db& db, int64_t limit) {
  std::vector<RecentSession> out;
  // Sources the two scanners already list are left out here, so the index's share holds only the
  // other sessions.
  Stmt st = db.prepare(
      "SELECT session_id, title, source, ended_at, turns\n"
      "FROM sessions\n"
      "WHERE source NOT IN ('claude-code', 'cowork', 'cursor')\n"
      "ORDER BY ended_at DESC\n"
      "LIMIT ?1");
  st.bind(1, limit);
  while (st.next()) {
    // A row whose columns do not hold what they should is skipped.
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_TEXT ||
        st.column_type(2) != SQLITE_TEXT || st.column_type(3) != SQLITE_INTEGER ||
        st.column_type(4) != SQLITE_INTEGER)
      continue;
    int64_t turns = st.int64(4);
    // A count outside int32 range skips the row, while a negative one is kept as 0 (for example,
    // -3 becomes 0).
    if (turns < std::numeric_limits<int32_t>::min() || turns > std::numeric_limits<int32_t>::max())
      continue;
    // A count is never below 0; a row that says otherwise was not written by us.
    out.push_back(RecentSession{st.text(0), st.text(1), st.text(2), st.int64(3),
                                static_cast<int32_t>(std::max<int64_t>(turns, 0))});
  }
  return out;
}

WorkItem session_work_item(const RecentSession& row) {
  WorkItem item;
  item.session_id = row.session_id;
  item.title = row.title;
  item.source = row.source;
  item.ended_at = row.ended_at;
  item.turns = row.turns;
  return item;
}

std::vector<WorkItem> recent_work_items() {
  std::vector<WorkItem> items = scan_claude_transcripts(kRecentPerSource);
  for (WorkItem& item : scan_cursor_chats(kRecentPerSource)) items.push_back(std::move(item));
  // When the index does not open, the two scanned parts are still returned.
  if (std::optional<Db> db = open_index()) {
    for (const RecentSession& row : recent_sessions(*db, kRecentPerSource))
      items.push_back(session_work_item(row));
  }
  // The stable sort keeps equal end times in part order: Claude, then Cursor, then index.
  std::stable_sort(items.begin(), items.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.ended_at > b.ended_at; });
  return items;
}

std::optional<WorkItem> find_recent_work(std::string_view session_id) {
  // A session id found in several parts returns its first item in sorted order.
  for (WorkItem& item : recent_work_items())
    if (item.session_id == session_id) return std::move(item);
  return std::nullopt;
}

}  // namespace vorn
