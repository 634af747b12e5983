/*
 * Answers a search's questions about conversations, rows, turns and excerpts, from the snapshot's
 * tables where it has them and otherwise from the connection. Lookups on the connection use
 * statements prepared on first use and caches (joins_, rowids_) that last as long as the reader.
 * When a snapshot's answer fails a check against the index, the reader is marked broken, so
 * confirm() turns false.
 */
#include "recall/search/search_reader.h"

#include <algorithm>

#include "index/turn_reading.h"
#include "recall/search/text_excerpt.h"

namespace vorn {

// With a snapshot the answer comes from its session table uncached, and an unknown id gives an
// empty JoinInfo. Without one, each id is queried once and the result is cached, a miss included
// (has_row false).
JoinInfo SearchReader::join_info(std::string_view session_id) {
  if (snap_) {
    const SnapshotSessions& s = *snap_->sessions;
    std::optional<uint32_t> i = s.find(session_id);
    if (!i) return {};
    return {s.has_row[*i] != 0, s.path_is_text[*i] != 0, s.project_path[*i]};
  }
  auto it = joins_.find(session_id);
  if (it == joins_.end()) {
    Direct d;
    Stmt st = db_.prepare("SELECT project_path FROM sessions WHERE session_id = ?1");
    st.bind(1, session_id);
    if (st.next()) {
      d.has_row = true;
      // A path stored as a number or blob leaves path empty with path_is_text false.
      d.path_is_text = st.column_type(0) == SQLITE_TEXT;
      if (d.path_is_text) d.path = st.text(0);
    }
    it = joins_.emplace(std::string(session_id), std::move(d)).first;
  }
  return {it->second.has_row, it->second.path_is_text, it->second.path};
}

std::optional<std::string> SearchReader::row_session(int64_t rowid, bool& readable) {
  readable = true;
  if (rows_trusted()) {
    if (std::optional<size_t> at = snap_->rows->find(rowid))
      return snap_->sessions->ids[snap_->rows->session[*at]];
    return std::nullopt;
  }
  // Prepared once, then reset before each bind so the same statement serves every call.
  if (!row_session_.valid())
    row_session_ = db_.prepare("SELECT session_id FROM messages WHERE rowid = ?1");
  row_session_.reset();
  row_session_.bind(1, rowid);
  if (!row_session_.next()) return std::nullopt;
  int type = row_session_.column_type(0);
  if (type == SQLITE_NULL || type == SQLITE_BLOB) return std::nullopt;
  // A numeric id still joins through its text form but is reported as not readable.
  readable = type == SQLITE_TEXT;
  return row_session_.text(0);
}

std::optional<int64_t> SearchReader::ord_of(const std::string& session_id, int64_t rowid) {
  if (rows_trusted()) {
    std::optional<uint32_t> s = snap_->sessions->find(session_id);
    if (!s) return std::nullopt;
    return snap_->sessions->ord_of(*s, rowid);
  }
  const std::vector<int64_t>& ids = rowids(session_id);
  // lower_bound assumes the cached rowids ascend: for {10, 14, 20}, rowid 14 gives ord 1, while
  // rowid 15 lands on 20 and gives none.
  auto it = std::lower_bound(ids.begin(), ids.end(), rowid);
  if (it == ids.end() || *it != rowid) return std::nullopt;
  return it - ids.begin();
}

bool SearchReader::turn(const CandidateKey& key, std::string& role, std::string& body) {
  int64_t rowid = 0;
  if (rows_trusted()) {
    std::optional<uint32_t> s = snap_->sessions->find(key.session_id);
    std::optional<int64_t> at = s ? snap_->sessions->rowid_at(*s, key.ord) : std::nullopt;
    if (!at) return false;
    rowid = *at;
  } else {
    const std::vector<int64_t>& ids = rowids(key.session_id);
    if (key.ord < 0 || key.ord >= static_cast<int64_t>(ids.size())) return false;
    rowid = ids[key.ord];
  }
  if (!turn_.valid())
    turn_ = db_.prepare("SELECT session_id, role, body FROM messages WHERE rowid = ?1");
  turn_.reset();
  turn_.bind(1, rowid);
  if (!turn_.next()) {
    // Only a rowid taken from the snapshot marks the reader broken; on the direct path a gone or
    // moved row just gives false.
    broken_ = broken_ || rows_trusted();
    return false;
  }
  if (turn_.text_view(0) != key.session_id) {
    broken_ = broken_ || rows_trusted();
    return false;
  }
  role = turn_.text(1);
  body = turn_.text(2);
  return true;
}

bool SearchReader::row_in(int64_t rowid, std::string_view session_id) {
  if (!check_row_.valid())
    check_row_ = db_.prepare("SELECT session_id FROM messages WHERE rowid = ?1");
  check_row_.reset();
  check_row_.bind(1, rowid);
  return check_row_.next() && check_row_.column_type(0) == SQLITE_TEXT &&
         check_row_.text_view(0) == session_id;
}

bool SearchReader::excerpt(const CandidateKey& key, std::string& out) {
  // Excerpts given beforehand win; a key in neither map gives false.
  if (auto given = given_excerpts_.find(key); given != given_excerpts_.end()) {
    out = given->second;
    return true;
  }
  auto it = fulltext_rowids_.find(key);
  if (it == fulltext_rowids_.end()) return false;
  std::optional<std::string> made = stored_excerpt(db_, excerpt_, fts_query_, it->second);
  if (!made) {
    // Any snapshot, trusted rows or not, is marked broken by a failed excerpt.
    broken_ = broken_ || snap_ != nullptr;
    return false;
  }
  out = std::move(*made);
  return true;
}

const std::vector<int64_t>& SearchReader::rowids(const std::string& session_id) {
  auto it = rowids_.find(session_id);
  // The returned reference stays valid, since inserting into a std::map moves no existing entry.
  if (it == rowids_.end())
    it = rowids_.emplace(session_id, session_rowids(db_, session_id)).first;
  return it->second;
}

}  // namespace vorn
