/*
 * Turns an index into text that can be compared, and checks a file after a fault. index_contents
 * walks kSections in order, skipping cache sections when asked and any table the file lacks, and
 * writes out each query's rows through rows(). conversation_state and threads_state produce the
 * same " | "-joined lines for one conversation or for the threads section alone.
 * integrity_problems runs SQLite's check, the full-text table's own check command and two span
 * queries. open_as_is and copy_index let the tests reopen a file and put it back without migrating
 * it.
 */
#include "tests/faults/index_contents.h"

#include <filesystem>
#include <optional>

namespace vorn::faults {
namespace {

namespace fs = std::filesystem;

// Every row of the query, a line each, columns separated by " | ".
std::string rows(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  // A query that cannot be prepared is reported in the output instead of aborting, so a broken
  // file still yields text that differs from a good one.
  if (!st.valid()) return std::string("(cannot read: ") + db.errmsg() + ")\n";
  std::string out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    int columns = sqlite3_column_count(st.get());
    for (int i = 0; i < columns; i++) {
      if (i) out += " | ";
      out += st.is_null(i) ? std::string("NULL") : st.text(i);
    }
    out += "\n";
  }
  // A step that stops on an error instead of SQLITE_DONE leaves a marker, so a partial read never
  // compares equal to a full one.
  if (rc != SQLITE_DONE) out += std::string("(read failed: ") + db.errmsg() + ")\n";
  return out;
}

// Matches any sqlite_master entry of that name, not only tables, since the query has no type
// filter.
bool has_table(Db& db, const char* name) {
  Stmt st = db.prepare("SELECT 1 FROM sqlite_master WHERE name = ?1");
  st.bind(1, name);
  return st.next();
}

// Entries whose table is sqlite_master are never checked for existence, because that table is
// always there; `cache` marks the sections that index_contents leaves out without caches.
struct Section {
  const char* table;  // must exist for the query to run
  const char* sql;
  bool cache;
};

// Every query has an ORDER BY, so the output does not depend on the order of writing. The threads
// section lists members by session and source instead of by thread_id, and thread_members shows
// only members whose thread is gone.
constexpr Section kSections[] = {
    {"sqlite_master", "SELECT type, name FROM sqlite_master ORDER BY name", false},
    {"sqlite_master", "PRAGMA user_version", false},
    {"sessions",
     "SELECT session_id, source, title, project, project_path, branch, ended_at, turns, "
     "active_minutes FROM sessions ORDER BY session_id",
     false},
    {"messages", "SELECT session_id, role, body FROM messages ORDER BY session_id, rowid", false},
    {"messages_config", "SELECT k, v FROM messages_config ORDER BY k", false},
    // A file's stamp taken within seconds of its last change says so; runs a
    // few seconds apart over the same files differ by that alone.
    {"seen",
     "SELECT session_id, replace(fingerprint, ':unsettled', '') FROM seen ORDER BY session_id",
     false},
    {"turn_spans", "SELECT session_id, turns FROM turn_spans ORDER BY session_id", false},
    {"settings", "SELECT key, value FROM settings ORDER BY key", false},
    {"handovers", "SELECT session_id, made_at FROM handovers ORDER BY session_id, made_at", false},
    {"threads",
     "SELECT t.title, t.project, t.awaiting > 0, (SELECT group_concat(x, ',') FROM "
     "(SELECT m.session_id || '/' || m.source AS x FROM thread_members m "
     "WHERE m.thread_id = t.thread_id ORDER BY x)) FROM threads t ORDER BY 1, 2, 3, 4",
     false},
    {"thread_members",
     "SELECT session_id, source FROM thread_members "
     "WHERE thread_id NOT IN (SELECT thread_id FROM threads) ORDER BY 1, 2",
     false},
    {"counted", "SELECT name, detail, count FROM counted ORDER BY name, detail, count", false},
    {"noted", "SELECT project_path, text, source, recorded_at FROM noted ORDER BY 1, 2, 3, 4",
     false},
    {"vectors", "SELECT session_id, ord, win, digest, hex(vec) FROM vectors ORDER BY 1, 2, 3",
     false},
    {"vectored", "SELECT session_id, fingerprint FROM vectored ORDER BY 1", false},
    {"transcript_digest", "SELECT * FROM transcript_digest ORDER BY path", true},
    {"codex_digest", "SELECT * FROM codex_digest ORDER BY path, item", true},
    {"cursor_digest", "SELECT * FROM cursor_digest ORDER BY folder, ord", true},
};

}  // namespace

std::string index_contents(Db& db, bool caches) {
  // Held across all sections so that each one reads the same state of the file.
  ReadTxn one_state(db);
  std::string out;
  for (const Section& s : kSections) {
    if (s.cache && !caches) continue;
    // Each section is headed by its SQL, so a difference between two dumps points at its query.
    out += std::string("== ") + s.sql + "\n";
    if (std::string_view(s.table) != "sqlite_master" && !has_table(db, s.table)) {
      out += "(no table)\n";
      continue;
    }
    out += rows(db, s.sql);
  }
  return out;
}

std::string conversation_state(Db& db, const std::string& session_id) {
  ReadTxn one_state(db);
  // A file whose tables were never made (the first pass failed before) holds nothing.
  if (!has_table(db, "sessions")) return "";
  auto part = [&](const char* sql) {
    Stmt st = db.prepare(sql);
    st.bind(1, session_id);
    std::string out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
      int columns = sqlite3_column_count(st.get());
      for (int i = 0; i < columns; i++) out += (i ? " | " : "") + st.text(i);
      out += "\n";
    }
    if (rc != SQLITE_DONE) out += "(read failed)\n";
    return out;
  };
  std::string row = part(
      "SELECT source, title, project, project_path, branch, ended_at, turns, active_minutes "
      "FROM sessions WHERE session_id = ?1");
  std::string turns = part("SELECT role, body FROM messages WHERE session_id = ?1 ORDER BY rowid");
  std::string seen =
      part("SELECT replace(fingerprint, ':unsettled', '') FROM seen WHERE session_id = ?1");
  std::string span = part("SELECT turns FROM turn_spans WHERE session_id = ?1");
  // A conversation with no row in any of the four tables gives "", so "never stored" compares
  // equal whether or not the file has those tables at all.
  if (row.empty() && turns.empty() && seen.empty() && span.empty()) return "";
  return "row: " + row + "turns:\n" + turns + "seen: " + seen + "span: " + span;
}

std::string threads_state(Db& db) {
  // Reuses the threads section's query, so this output matches that part of index_contents line
  // for line.
  if (!has_table(db, "threads")) return "";
  for (const Section& s : kSections)
    if (std::string_view(s.table) == "threads") return rows(db, s.sql);
  return "";
}

std::string integrity_problems(Db& db) {
  std::string problems;
  std::string check = rows(db, "PRAGMA integrity_check");
  // A clean file gives the single row "ok", which rows() renders as "ok\n"; anything else is kept
  // verbatim.
  if (check != "ok\n") problems += "integrity_check: " + check;
  if (has_table(db, "messages") &&
      !db.exec("INSERT INTO messages (messages) VALUES ('integrity-check')"))
    problems += "full-text integrity-check: " + db.errmsg() + "\n";
  // For example, a span saying 2 turns whose rowid range holds 2 of a conversation's 3 messages
  // fails the second test and is reported as "span of X says 2 turns, holds 2 of 3".
  if (has_table(db, "turn_spans")) {
    // A span that does not cover exactly its conversation's turns would make
    // a reader see part of a conversation.
    problems += rows(db,
                     "SELECT 'span of ' || s.session_id || ' says ' || s.turns || ' turns, holds ' "
                     "|| (SELECT count(*) FROM messages m WHERE m.rowid BETWEEN s.first_row AND "
                     "s.last_row AND m.session_id = s.session_id) || ' of ' || (SELECT count(*) "
                     "FROM messages m WHERE m.session_id = s.session_id) FROM turn_spans s "
                     "WHERE s.turns != (SELECT count(*) FROM messages m WHERE m.rowid BETWEEN "
                     "s.first_row AND s.last_row AND m.session_id = s.session_id) "
                     "OR s.turns != (SELECT count(*) FROM messages m "
                     "WHERE m.session_id = s.session_id)");
    // Catches turns whose conversation has no span row at all, which the span query above cannot
    // see.
    problems += rows(db,
                     "SELECT DISTINCT 'turns of ' || session_id || ' without a span' FROM messages "
                     "WHERE session_id NOT IN (SELECT session_id FROM turn_spans)");
  }
  return problems;
}

std::optional<Db> open_as_is(const std::string& path) {
  // Checked first because the open flags omit SQLITE_OPEN_CREATE, so a missing file is reported as
  // none instead of being made.
  if (!fs::exists(path)) return std::nullopt;
  return Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 5000);
}

void copy_index(const std::string& from, const std::string& to) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    // Removing first means a stale log left in `to` never pairs with the copied main file. When
    // `from` lacks a suffix, `to`'s file of that suffix stays removed.
    fs::remove(to + suffix, ec);
    // The shared-memory index is rebuilt from the log by the next opener.
    if (std::string_view(suffix) == "-shm") continue;
    if (fs::exists(from + suffix)) fs::copy_file(from + suffix, to + suffix, ec);
  }
}

}  // namespace vorn::faults
