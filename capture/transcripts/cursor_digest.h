// The Cursor workspace digest: what a listing found in one workspace folder
// of an editor (its chats as WorkItem records), kept in the index's
// cursor_digest table against a stamp of the folder's files, so a listing in
// a fresh process opens and parses only the state databases that changed.
//
// The stamp holds device, inode, size and the modification and status-change
// times (ns) of state.vscdb, its -wal and -journal files and workspace.json
// (or that one is absent). A write, a rename over the file or a touch back to
// an old modification time all set the status-change time to the current time,
// which a later stamp then shows; only a status change within the
// timestamp granularity of the stamp's own could hide, so a stamp is stored
// only once every file's last status change lies kStampSettleNs in the past.
// Anything in doubt (a file that cannot be examined, a stored row that does
// not fit) reads the folder.
//
// Best effort: failures read as "no row" and writes that fail are ignored.
// Each caller uses its own connection, not in a transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/work_item.h"

namespace vorn {

struct WorkspaceStamp {
  std::string text;
  int64_t last_change_ns = 0;  // the latest status-change time among the files
};

// The stamp of a workspace folder's files; none when one cannot be examined.
std::optional<WorkspaceStamp> workspace_stamp(const std::string& folder);

// Whether a stamp taken at `now_ns` (Unix ns) may be stored.
bool stamp_settled(const WorkspaceStamp& stamp, int64_t now_ns);

// Lookups and writes of one listing on one connection; the writes go in one
// transaction, committed by finish(). Must not outlive the connection.
class CursorDigests {
 public:
  explicit CursorDigests(Db& db);
  // What the folder listed when its files had this stamp; none without such rows.
  std::optional<std::vector<WorkItem>> lookup(const std::string& folder, const std::string& stamp);
  void store(const std::string& folder, const std::string& stamp,
             const std::vector<WorkItem>& items);
  // Drops the rows of folders not in `folders` (nothing when it is empty: no
  // folder found is more likely a missing editor than deleted workspaces),
  // then commits what was stored.
  void finish(const std::vector<std::string>& folders);

 private:
  Db& db_;
  Stmt lookup_, delete_, insert_;
  std::optional<WriteTxn> txn_;
  bool failed_ = false;  // a write failed: nothing of this listing is committed
};

}  // namespace vorn
