#include "index/project_queries.h"

#include <algorithm>
#include <optional>

#include "index/turn_reading.h"

namespace vorn {

namespace {
int64_t count_of(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  if (!st.next()) return 0;
  return st.int64(0);
}

// A varint as SQLite and its full-text tables write them: big-endian groups
// of seven bits, a set high bit meaning more follow, the ninth byte whole.
std::optional<int64_t> read_varint(std::string_view bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < 9; i++) {
    if (i >= bytes.size()) return std::nullopt;
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (i == 8) return static_cast<int64_t>((v << 8) | b);
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) return static_cast<int64_t>(v);
  }
  return std::nullopt;
}

// The number of messages as the full-text table keeps it for ranking: the
// first varint of its averages record (rowid 1 of messages_data), which it
// rewrites at every commit that adds or removes rows and which its own
// integrity check holds equal to the document-size rows. Read outside a
// transaction only: within one, what was written since it began may not be
// in the record yet. None when there is no such record (an empty table).
std::optional<int64_t> recorded_message_total(Db& db) {
  if (db.in_transaction()) return std::nullopt;
  Stmt st = db.prepare("SELECT block FROM messages_data WHERE id = 1");
  if (!st.next() || st.column_type(0) != SQLITE_BLOB) return std::nullopt;
  std::optional<int64_t> total = read_varint(st.blob_view(0));
  if (!total || *total < 0) return std::nullopt;
  return total;
}
}  // namespace

IndexCounts index_counts(Db& db) {
  // Counting the messages themselves reads every stored text (a quarter of a
  // second at 200,000 turns, and the pill asks every few seconds); counting
  // the full-text table's document-size rows still reads a B-tree of a few
  // megabytes. The table's own total is one small row.
  int64_t messages = recorded_message_total(db).value_or(-1);
  if (messages < 0) messages = count_of(db, "SELECT COUNT(*) FROM messages_docsize");
  return IndexCounts{count_of(db, "SELECT COUNT(*) FROM sessions"), messages};
}

std::vector<SourceCount> source_counts(Db& db) {
  std::vector<SourceCount> out;
  Stmt st = db.prepare(
      "SELECT source, COUNT(*) AS n FROM sessions GROUP BY source ORDER BY n DESC, source");
  while (st.next()) out.push_back(SourceCount{st.text(0), st.int64(1)});
  return out;
}

bool is_sandbox_cwd(std::string_view path) {
  constexpr std::string_view kPrefix = "/sessions/";
  if (!path.starts_with(kPrefix)) return false;
  return path.substr(kPrefix.size()).find('/') == std::string_view::npos;
}

std::vector<ProjectStat> project_stats(Db& db, int64_t limit) {
  std::vector<ProjectStat> out;
  // A row holding a negative count (written by something other than us: the
  // counts are never below 0) adds nothing rather than taking away.
  Stmt st = db.prepare(
      "SELECT s.project_path, s.project, COUNT(*), SUM(MAX(s.turns, 0)), "
      "SUM(MAX(s.active_minutes, 0)), MIN(s.ended_at), MAX(s.ended_at) "
      "FROM sessions s "
      "WHERE s.project_path <> '' "
      "GROUP BY s.project_path "
      "ORDER BY SUM(MAX(s.turns, 0)) DESC "
      "LIMIT ?1");
  st.bind(1, limit);
  while (st.next()) {
    ProjectStat p;
    p.project_path = st.text(0);
    if (is_sandbox_cwd(p.project_path)) continue;
    p.project = st.text(1);
    p.conversations = st.int64(2);
    p.turns = st.int64(3);  // NULL reads as 0
    p.minutes = st.int64(4);
    p.first = st.int64(5);
    p.last = st.int64(6);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> project_titles(Db& db, std::string_view project_path) {
  std::vector<std::string> out;
  Stmt st = db.prepare(
      "SELECT title, MAX(ended_at) AS last FROM sessions "
      "WHERE project_path = ?1 AND title <> '' "
      "GROUP BY title ORDER BY last DESC LIMIT ?2");
  st.bind(1, project_path).bind(2, 12);
  while (st.next()) out.push_back(st.text(0));
  return out;
}

std::vector<std::string> project_sources(Db& db, std::string_view project_path) {
  std::vector<std::string> out;
  Stmt st =
      db.prepare("SELECT DISTINCT source FROM sessions WHERE project_path = ?1 ORDER BY source");
  st.bind(1, project_path);
  while (st.next()) out.push_back(st.text(0));
  return out;
}

namespace {

// The person's lines ("You" turns of conversations that have a `sessions`
// row), newest conversation first, at most `limit`: each line's conversation
// label (the session id, or with `by_project` the project or else the
// source) and body.
using PersonLine = std::pair<std::string, std::string>;

// As the statement that defines them orders them: by the conversation's end,
// newest first, and (a sort in SQLite keeping the order rows come in) turns
// of conversations ending at the same time in rowid order.
std::vector<PersonLine> person_lines_literal(Db& db, int64_t limit, bool by_project) {
  std::vector<PersonLine> out;
  Stmt st = db.prepare(by_project
                           ? "SELECT CASE WHEN s.project = '' THEN s.source ELSE s.project END, "
                             "m.body "
                             "FROM messages m "
                             "JOIN sessions s ON s.session_id = m.session_id "
                             "WHERE m.role = 'You' "
                             "ORDER BY s.ended_at DESC "
                             "LIMIT ?1"
                           : "SELECT m.session_id, m.body "
                             "FROM messages m "
                             "JOIN sessions s ON s.session_id = m.session_id "
                             "WHERE m.role = 'You' "
                             "ORDER BY s.ended_at DESC "
                             "LIMIT ?1");
  st.bind(1, limit);
  while (st.next()) out.emplace_back(st.text(0), st.text(1));
  return out;
}

// The same lines read through the turn spans: conversations newest first
// (the `sessions_ended` index), each one's turns by its rowid range, until
// enough are found. The statement reads every row of the full-text table to
// sort them, which takes most of a second on a large index; this reads a few
// hundred conversations. None when the spans cannot be trusted to hold every
// row (a program wrote turns without keeping them) or anything read
// disagrees with them: the caller then runs the statement itself.
std::optional<std::vector<PersonLine>> person_lines_by_spans(Db& db, int64_t limit,
                                                             bool by_project) {
  if (!db.has_turn_spans) return std::nullopt;
  // Every row in a span: as many rows as the spans count, none above the
  // last span (rows are added at the top). A span that is not contiguous is
  // read by its runs; every row read is checked to be its conversation's.
  {
    Stmt totals = db.prepare(
        "SELECT (SELECT total(turns) FROM turn_spans), "
        "(SELECT max(last_row) FROM turn_spans WHERE turns > 0), "
        "(SELECT count(*) FROM messages_docsize), (SELECT max(id) FROM messages_docsize), "
        "(SELECT count(*) FROM turn_spans WHERE turns < 0)");
    if (!totals.next()) return std::nullopt;
    if (static_cast<int64_t>(totals.int64(0)) != totals.int64(2) ||
        totals.int64(1) != totals.int64(3) || totals.int64(4) != 0)
      return std::nullopt;
  }
  Stmt walk = db.prepare(
      "SELECT s.session_id, CASE WHEN s.project = '' THEN s.source ELSE s.project END, "
      "s.ended_at, t.first_row, t.last_row, t.turns "
      "FROM sessions s INDEXED BY sessions_ended CROSS JOIN turn_spans t "
      "ON t.session_id = s.session_id "
      "ORDER BY s.ended_at DESC");
  Stmt rows = db.prepare(
      "SELECT session_id, role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
  if (!walk.valid() || !rows.valid()) return std::nullopt;
  struct Conversation {
    std::string id, label;
    int64_t first = 0, last = 0, turns = 0;
  };
  std::vector<PersonLine> out;
  std::vector<Conversation> group;  // ending at the same time
  int64_t group_end = 0;
  bool failed = false;
  auto full = [&] { return static_cast<int64_t>(out.size()) >= limit; };
  auto flush = [&] {
    // The group's conversations' rows in rowid order, as the statement gives
    // them: each conversation's runs (one range for a contiguous span) in
    // the order they begin, since a conversation that grew may have runs
    // between another's.
    struct Piece {
      int64_t first, last;
      size_t conversation;
    };
    std::vector<Piece> pieces;
    std::vector<int64_t> left(group.size());
    for (size_t k = 0; k < group.size(); k++) {
      const Conversation& c = group[k];
      left[k] = c.turns;
      if (c.turns == 0) continue;
      for (auto [a, b] : turn_row_ranges(db, c.id, c.first, c.last, c.turns))
        pieces.push_back({a, b, k});
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.first < b.first; });
    for (const Piece& piece : pieces) {
      if (full()) break;
      const Conversation& c = group[piece.conversation];
      rows.reset();
      rows.bind(1, piece.first).bind(2, piece.last);
      int rc;
      while ((rc = rows.step()) == SQLITE_ROW) {
        left[piece.conversation]--;
        if (rows.column_type(0) != SQLITE_TEXT || rows.text_view(0) != c.id) {
          failed = true;
          return;
        }
        if (rows.column_type(1) != SQLITE_TEXT || rows.text_view(1) != "You") continue;
        if (!full()) out.emplace_back(by_project ? c.label : c.id, rows.text(2));
      }
      if (rc != SQLITE_DONE || left[piece.conversation] < 0) {
        failed = true;
        return;
      }
    }
    if (!full()) {
      for (int64_t n : left) {
        if (n != 0) {
          failed = true;
          return;
        }
      }
    }
    group.clear();
  };
  int rc;
  while ((rc = walk.step()) == SQLITE_ROW) {
    // An end time that is not an integer sorts by rules this walk does not
    // follow.
    if (walk.column_type(0) != SQLITE_TEXT || walk.column_type(2) != SQLITE_INTEGER)
      return std::nullopt;
    int64_t ended = walk.int64(2);
    if (!group.empty() && ended != group_end) {
      flush();
      if (failed) return std::nullopt;
      if (full()) break;
    }
    group_end = ended;
    group.push_back({walk.text(0), walk.text(1), walk.int64(3), walk.int64(4), walk.int64(5)});
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::nullopt;
  flush();
  if (failed) return std::nullopt;
  return out;
}

std::vector<PersonLine> person_lines(Db& db, int64_t limit, bool by_project) {
  // One read transaction, so that the spans and the rows are of one state.
  ReadTxn txn(db);
  std::optional<std::vector<PersonLine>> fast = person_lines_by_spans(db, limit, by_project);
  if (fast) return std::move(*fast);
  return person_lines_literal(db, limit, by_project);
}

// The person's lines with their project, or their source when the
// conversation has no project; newest conversation first.
std::vector<GroupedLine> grouped_own_lines(Db& db, int64_t limit) {
  std::vector<GroupedLine> out;
  for (auto& [label, body] : person_lines(db, limit, true))
    out.push_back(GroupedLine{std::move(label), std::move(body)});
  return out;
}

}  // namespace

std::vector<OwnLine> own_lines(Db& db) {
  std::vector<OwnLine> out;
  for (auto& [id, body] : person_lines(db, 4000, false))
    out.push_back(OwnLine{std::move(id), std::move(body)});
  return out;
}

std::vector<OwnLine> own_lines_literal(Db& db) {
  std::vector<OwnLine> out;
  for (auto& [id, body] : person_lines_literal(db, 4000, false))
    out.push_back(OwnLine{std::move(id), std::move(body)});
  return out;
}

std::optional<std::vector<OwnLine>> own_lines_by_spans(Db& db) {
  ReadTxn txn(db);
  std::optional<std::vector<PersonLine>> lines = person_lines_by_spans(db, 4000, false);
  if (!lines) return std::nullopt;
  std::vector<OwnLine> out;
  for (auto& [id, body] : *lines) out.push_back(OwnLine{std::move(id), std::move(body)});
  return out;
}

std::vector<GroupedLine> own_lines_by_project_literal(Db& db) {
  std::vector<GroupedLine> out;
  for (auto& [label, body] : person_lines_literal(db, 4000, true))
    out.push_back(GroupedLine{std::move(label), std::move(body)});
  return out;
}

std::vector<GroupedLine> own_lines_by_project(Db& db) { return grouped_own_lines(db, 4000); }

std::vector<std::string> labelled_own_lines(Db& db, int64_t limit) {
  std::vector<std::string> out;
  for (const GroupedLine& line : grouped_own_lines(db, limit)) out.push_back(line.group + ":\n" + line.body);
  return out;
}

std::vector<HandoverRow> recent_handovers(Db& db, int64_t limit) {
  std::vector<HandoverRow> out;
  Stmt st = db.prepare(
      "SELECT h.session_id, h.made_at, "
      "COALESCE(s.title, ''), COALESCE(s.source, ''), COALESCE(s.project, '') "
      "FROM handovers h "
      "LEFT JOIN sessions s ON s.session_id = h.session_id "
      "ORDER BY h.made_at DESC "
      "LIMIT ?1");
  st.bind(1, limit);
  while (st.next())
    out.push_back(HandoverRow{st.text(0), st.int64(1), st.text(2), st.text(3), st.text(4)});
  return out;
}

}  // namespace vorn
