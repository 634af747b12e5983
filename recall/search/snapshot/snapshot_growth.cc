#include "recall/search/snapshot/snapshot_growth.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "index/removals.h"
#include "recall/search/snapshot/snapshot_reading.h"
#include "recall/search/snapshot/snapshot_vectors.h"

namespace vorn {

namespace {

// Calls f(first, last) for each rowid run of conversation i's turns as its
// span (and runs) say; nothing when it has none or they are unusable.
template <typename F>
void for_each_run(const SnapshotSessions& s, uint32_t i, F f) {
  if (s.turns[i] <= 0) return;
  if (s.runs[i].empty()) {
    f(s.first_row[i], s.first_row[i] + s.turns[i] - 1);
    return;
  }
  for (const auto& [a, b] : s.runs[i]) f(a, b);
}

// Brings the rows up to date: takes out those of the conversations read
// again (`dropped`, marked in `is_dropped`), reads what was added above the
// mark and what the spans that changed gained at or below it (rowids used
// again after the rows holding the largest ones were deleted), and places
// them. False when the rows cannot be brought up to date (they must be read
// anew): rows of dropped conversations that the spans cannot find, or a
// number of rows that is not the table's.
bool grow_rows(Db& db, SnapshotRows& rows, const SnapshotSessions& s, Marks& marks,
               const std::vector<uint32_t>& dropped, const std::vector<uint8_t>& is_dropped,
               const std::vector<SpanChange>& span_changes, int64_t& read,
               std::vector<int64_t>& touched, int64_t block_rows) {
  auto touch = [&](int64_t rowid) {
    int64_t block = rowid / block_rows;
    if (touched.empty() || touched.back() != block) touched.push_back(block);
  };
  if (!dropped.empty()) {
    if (!rows.spans_trusted) return false;
    size_t w = 0;
    for (size_t i = 0; i < rows.rowids.size(); i++) {
      uint32_t owner = rows.session[i];
      if (owner < is_dropped.size() && is_dropped[owner]) {
        touch(rows.rowids[i]);
        continue;
      }
      rows.rowids[w] = rows.rowids[i];
      rows.tokens[w] = rows.tokens[i];
      rows.session[w] = owner;
      w++;
    }
    rows.rowids.resize(w);
    rows.tokens.resize(w);
    rows.session.resize(w);
  }
  // Rows at or below the mark that changed spans hold now.
  std::vector<std::pair<int64_t, int32_t>> below;
  if (rows.spans_trusted && !span_changes.empty()) {
    Stmt st = db.prepare("SELECT id, sz FROM messages_docsize WHERE id BETWEEN ?1 AND ?2");
    bool ok = true;
    for (const SpanChange& c : span_changes) {
      for_each_run(s, c.session, [&](int64_t a, int64_t b) {
        if (c.after != INT64_MIN) a = std::max(a, c.after + 1);
        b = std::min(b, marks.message_rowid);
        if (!ok || a > b) return;
        st.reset();
        st.bind(1, a).bind(2, b);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
          std::optional<int32_t> n;
          if (st.column_type(1) == SQLITE_BLOB) n = record_tokens(st.blob_view(1));
          below.emplace_back(st.int64(0), n ? *n : -1);
        }
        ok = rc == SQLITE_DONE;
      });
    }
    if (!ok) return false;
  }
  size_t before = rows.rowids.size();
  int64_t first_new = marks.message_rowid + 1;
  if (!read_message_rows(db, rows, marks)) return false;
  size_t added = rows.rowids.size() - before;
  read = static_cast<int64_t>(added + below.size());
  for (size_t i = before; i < rows.rowids.size(); i++) touch(rows.rowids[i]);
  for (const auto& [rowid, tokens] : below) touch(rowid);
  if (!below.empty()) {
    std::sort(below.begin(), below.end());
    below.erase(std::unique(below.begin(), below.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                below.end());
    // Merged into place, back to front; a rowid already held is a row the
    // snapshot has under another conversation: it cannot be trusted.
    size_t n = rows.rowids.size(), m = below.size();
    rows.rowids.resize(n + m);
    rows.tokens.resize(n + m);
    size_t i = n, k = m, out = n + m;
    while (k > 0) {
      if (i > 0 && rows.rowids[i - 1] == below[k - 1].first) return false;
      if (i > 0 && rows.rowids[i - 1] > below[k - 1].first) {
        out--;
        i--;
        rows.rowids[out] = rows.rowids[i];
        rows.tokens[out] = rows.tokens[i];
      } else {
        out--;
        k--;
        rows.rowids[out] = below[k].first;
        rows.tokens[out] = below[k].second;
      }
    }
  }
  // Rows taken away without the counter (by a program that does not keep
  // it) show in FTS5's own count of rows.
  std::optional<int64_t> count = message_row_count(db);
  if (!count || *count != static_cast<int64_t>(rows.rowids.size())) return false;
  marks.message_rows = *count;
  if (!rows.spans_trusted) return true;
  if (!dropped.empty() || !below.empty())
    rows.spans_trusted = place_rows(rows, 0, s, INT64_MIN);
  else if (added > 0)
    rows.spans_trusted = place_rows(rows, before, s, first_new);
  if (!rows.spans_trusted) rows.session.clear();
  return true;
}

}  // namespace

bool grow(FileCache& c, Db& db) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen || gen->first != c.marks.file_id || gen->second < c.marks.removals) return false;
  std::vector<std::string> removed;
  if (gen->second != c.marks.removals) {
    std::optional<std::vector<std::string>> ids = sessions_rewritten_since(db, c.marks.removals);
    if (!ids) return false;
    removed = std::move(*ids);
  }
  // Parts still in use by a search are copied, the others changed in place.
  if (!unshared(c.sessions)) c.sessions = std::make_shared<SnapshotSessions>(*c.sessions);
  if (c.rows && !unshared(c.rows)) c.rows = std::make_shared<SnapshotRows>(*c.rows);
  if (c.vectors && !unshared(c.vectors)) c.vectors = std::make_shared<SnapshotVectors>(*c.vectors);
  SnapshotSessions& s = *c.sessions;
  Marks marks = c.marks;
  marks.removals = gen->second;
  std::vector<uint32_t> dropped;
  for (const std::string& id : removed) dropped.push_back(s.find_or_add(id));
  std::vector<uint8_t> is_dropped(s.ids.size(), 0);
  for (uint32_t i : dropped) is_dropped[i] = 1;
  // A span changes only with its conversation's turns: turns appended (new
  // rows of `messages`, the span written over in place) or rewritten (a
  // removal, counted and recorded). With no turn added, no span written and
  // nothing removed since they were read, the spans are as they were, and
  // reading every one of them again (a fifth of a new process's first search
  // at a million turns) is left out.
  bool turns_added =
      !c.rows || max_rowid(db, "SELECT max(id) FROM messages_docsize") != marks.message_rowid;
  bool spans_written = max_rowid(db, "SELECT max(rowid) FROM turn_spans") != marks.span_rowid;
  for (uint32_t i : dropped) forget_span(s, i);
  c.conversations_reread += dropped.size();
  std::vector<SpanChange> span_changes;
  if (!read_session_rows(db, s, marks) ||
      (!dropped.empty() && !reread_session_rows(db, s, marks, dropped)) ||
      ((turns_added || spans_written || !dropped.empty()) &&
       !read_spans(db, s, marks, false, &span_changes)))
    return false;
  std::vector<int64_t> touched;
  if (c.rows &&
      !grow_rows(db, *c.rows, s, marks, dropped, is_dropped, span_changes, c.rows_read, touched,
                 c.block_rows))
    return false;
  if (!c.rows) {
    c.phrase_blocks.reset();
  } else if (!touched.empty()) {
    // The blocks whose rows changed: counts taken before this epoch no
    // longer hold there.
    c.epoch++;
    auto changed = std::make_shared<std::vector<uint64_t>>(
        c.block_changed ? *c.block_changed : std::vector<uint64_t>());
    for (int64_t b : touched) {
      if (b < 0) continue;
      if (static_cast<size_t>(b) >= changed->size()) changed->resize(b + 1, 0);
      (*changed)[b] = c.epoch;
    }
    c.block_changed = std::move(changed);
  }
  if (c.vectors) {
    bool ok = true;
    add_tail(*c.vectors, s, db, gen->second, ok);
    if (!ok) return false;
    // A tail that the shared store never takes in (it cannot be written) is
    // not kept growing in this process's memory.
    const SnapshotVectors& v = *c.vectors;
    if (static_cast<int64_t>(v.tail_rows.size()) >
        std::max<int64_t>(4 * kTailVectors, static_cast<int64_t>(v.base_run.rows.size()) / 4))
      return false;
  }
  c.marks = marks;
  return true;
}

}  // namespace vorn
