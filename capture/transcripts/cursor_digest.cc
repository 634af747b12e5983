/*
 * Builds a stamp of a workspace folder's state files and keeps the chats each folder listed in the
 * index's cursor_digest table, filed against that stamp. workspace_stamp stats four files in a
 * fixed order and joins their parts, and stamp_settled decides whether a stamp may be stored yet.
 * A CursorDigests object prepares its three statements once. lookup returns a folder's rows only
 * when every row carries the requested stamp and the ords run 0, 1, 2 without a gap. store
 * replaces a folder's rows inside one transaction, which the first write opens. finish drops the
 * rows of vanished folders and commits only when no store failed.
 */
#include "capture/transcripts/cursor_digest.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <set>

#include "base/clock.h"
#include "base/files/folders.h"
#include "capture/transcripts/transcript_digest.h"

namespace vorn {

namespace {

// Whole nanoseconds since the epoch: a time of 2 s and 5 ns gives 2000000005.
int64_t ns_of(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One file's part of a stamp: "-" when it does not exist; none when it cannot
// be examined.
std::optional<std::string> file_part(const std::string& path, int64_t& last_change_ns) {
  struct stat st {};
  // A missing file gives "-", so its later appearance changes the stamp. Any other stat error
  // gives none, which makes the whole stamp none, and the folder is then read.
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "-";
    return std::nullopt;
  }
  // Only files that exist raise the latest status-change time that settling waits on.
  last_change_ns = std::max(last_change_ns, ns_of(st.st_ctim));
  // Each part is dev:ino:size:mtime_ns:ctime_ns, so a replacement by rename (a new inode) or a
  // rewrite of the same size still changes it.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(ns_of(st.st_mtim)) + ":" +
         std::to_string(ns_of(st.st_ctim));
}

// Guards turns and active_minutes before they are narrowed to int32_t; a stored value outside this
// range makes the row not fit.
bool fits_i32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

std::optional<WorkspaceStamp> workspace_stamp(const std::string& folder) {
  WorkspaceStamp stamp;
  // Starts at the smallest value. When all four files are absent nothing raises it, and
  // stamp_settled then treats the stamp as settled.
  stamp.last_change_ns = std::numeric_limits<int64_t>::min();
  // The fixed order of names fixes the order of parts, so stamps compare as plain strings; only
  // workspace.json present gives "-;-;-;dev:ino:size:m:c;".
  for (const char* name :
       {"state.vscdb", "state.vscdb-wal", "state.vscdb-journal", "workspace.json"}) {
    std::optional<std::string> part = file_part(join_path(folder, name), stamp.last_change_ns);
    if (!part) return std::nullopt;
    stamp.text += *part;
    stamp.text += ';';
  }
  return stamp;
}

bool stamp_settled(const WorkspaceStamp& stamp, int64_t now_ns) {
  // Strictly older than kStampSettleNs before now_ns: a file changed exactly that long ago is not
  // yet settled.
  return stamp.last_change_ns < now_ns - kStampSettleNs;
}

// The statements are prepared once, so every folder of a listing reuses them.
CursorDigests::CursorDigests(Db& db)
    : db_(db),
      lookup_(db.prepare(
          "SELECT ord, stamp, item, session_id, project, project_name, title, last_prompt, "
          "ended_at, started_at, turns, active_minutes FROM cursor_digest "
          "WHERE folder = ?1 ORDER BY ord")),
      delete_(db.prepare("DELETE FROM cursor_digest WHERE folder = ?1")),
      insert_(db.prepare(
          "INSERT INTO cursor_digest (folder, ord, stamp, item, session_id, project, "
          "project_name, title, last_prompt, ended_at, started_at, turns, active_minutes) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")) {}

std::optional<std::vector<WorkItem>> CursorDigests::lookup(const std::string& folder,
                                                          const std::string& stamp) {
  Stmt& st = lookup_;
  // Reset before binding, so a statement left mid-step by an earlier call starts over.
  st.reset();
  st.bind(1, folder);
  // Every row must carry the stamp and follow the one before; a folder that
  // listed nothing has one row without an item.
  auto read = [&]() -> std::optional<std::vector<WorkItem>> {
    std::vector<WorkItem> items;
    bool empty_marker = false;
    int64_t rows = 0;
    // rows counts the rows read and must equal each row's ord; ords 0, 1, 3 fail at the third row.
    for (; st.next(); rows++) {
      if (st.int64(0) != rows || st.column_type(1) != SQLITE_TEXT || st.text_view(1) != stamp)
        return std::nullopt;
      WorkItem item;
      // The texts are read from column 3 on; a failure there makes the whole folder look unstored.
      if (!read_digest_texts(st, 3, item)) return std::nullopt;
      // Columns 8 to 11 (ended_at, started_at, turns, active_minutes) must be integers, even on
      // the marker row.
      for (int col = 8; col <= 11; col++)
        if (st.column_type(col) != SQLITE_INTEGER) return std::nullopt;
      // Column 2 is 0 only on the marker row that store writes for a folder that listed no chats.
      if (st.int64(2) == 0) {
        empty_marker = true;
        continue;
      }
      if (!fits_i32(st.int64(10)) || !fits_i32(st.int64(11))) return std::nullopt;
      item.source = "cursor";
      // Rows kept by earlier builds may hold a time no page can show.
      item.ended_at = known_time_ms(st.int64(8));
      item.started_at = known_time_ms(st.int64(9));
      item.turns = static_cast<int32_t>(st.int64(10));
      item.active_minutes = static_cast<int32_t>(st.int64(11));
      items.push_back(std::move(item));
    }
    // No rows means the folder was never stored, and a marker beside other rows is inconsistent. A
    // marker plus one item gives rows 2 and none; a lone marker gives an empty list.
    if (rows == 0 || (empty_marker && rows != 1)) return std::nullopt;
    return items;
  };
  std::optional<std::vector<WorkItem>> items = read();
  st.reset();  // a finished lookup keeps no read transaction open
  return items;
}

void CursorDigests::store(const std::string& folder, const std::string& stamp,
                          const std::vector<WorkItem>& items) {
  if (!txn_) txn_.emplace(db_);  // one transaction for a listing's writes
  // A folder's rows are all written or, since finish() then commits nothing,
  // none: a lookup could not tell a cut-short list from a whole one.
  failed_ = failed_ || !txn_->ok();
  if (failed_) return;
  // Deletes the folder's old rows first, so the new rows replace them rather than add to them.
  delete_.reset();
  delete_.bind(1, folder);
  failed_ = !delete_.run();
  WorkItem none;
  // At least one row: an empty list is stored as a single marker row, bound from the default
  // WorkItem none with item 0.
  size_t rows = std::max<size_t>(items.size(), 1);
  for (size_t ord = 0; ord < rows; ord++) {
    const WorkItem& i = items.empty() ? none : items[ord];
    insert_.reset();
    insert_.bind(1, folder)
        .bind(2, static_cast<int64_t>(ord))
        .bind(3, stamp)
        .bind(4, items.empty() ? 0 : 1)
        .bind(5, i.session_id)
        .bind(6, i.project)
        .bind(7, i.project_name)
        .bind(8, i.title)
        .bind(9, i.last_prompt)
        .bind(10, i.ended_at)
        .bind(11, i.started_at)
        .bind(12, i.turns)
        .bind(13, i.active_minutes);
    // Stops before inserting when the delete or an earlier insert failed; failed_ stays set until
    // finish.
    if (failed_) return;
    failed_ = !insert_.run();
  }
}

void CursorDigests::finish(const std::vector<std::string>& folders) {
  if (!folders.empty()) {
    // Views into `folders`, which outlives the set within this call.
    std::set<std::string_view> present(folders.begin(), folders.end());
    std::vector<std::string> gone;
    {
      // The vanished folders are gathered and this SELECT is closed at the end of its scope before
      // any delete touches the table.
      Stmt all = db_.prepare("SELECT DISTINCT folder FROM cursor_digest");
      while (all.next())
        if (!present.contains(all.text_view(0))) gone.push_back(all.text(0));
    }
    for (const std::string& folder : gone) {
      // A listing that stored nothing still opens the transaction here, for these deletes.
      if (!txn_) txn_.emplace(db_);
      delete_.reset();
      delete_.bind(1, folder);
      // A failed delete here is ignored and does not set failed_.
      delete_.run();
    }
  }
  // The statements are replaced by empty ones before the commit; finish ends this object's use.
  lookup_ = Stmt();
  delete_ = Stmt();
  insert_ = Stmt();
  if (txn_ && txn_->ok() && !failed_) txn_->commit();
  txn_.reset();  // rolled back unless committed
  failed_ = false;
}

}  // namespace vorn
