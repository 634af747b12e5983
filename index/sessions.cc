#include "index/sessions.h"

#include "base/clock.h"
#include "index/fingerprints.h"

namespace vorn {

namespace {

constexpr const char* kPutSessionSql =
    "INSERT INTO sessions (session_id, source, title, project, project_path, branch, "
    "ended_at, turns, active_minutes, indexed_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(session_id) DO UPDATE SET source = excluded.source, title = excluded.title, "
    "project = excluded.project, project_path = excluded.project_path, "
    "branch = excluded.branch, ended_at = excluded.ended_at, turns = excluded.turns, "
    "active_minutes = excluded.active_minutes, indexed_at = excluded.indexed_at";
// put_session for a row that already holds every value but the time: only
// the time is written (parameters as kPutSessionSql's).
constexpr const char* kTouchSessionSql =
    "UPDATE sessions SET indexed_at = ?10 WHERE session_id = ?1 AND source = ?2 AND title = ?3 "
    "AND project = ?4 AND project_path = ?5 AND branch = ?6 AND ended_at = ?7 AND turns = ?8 "
    "AND active_minutes = ?9";
constexpr const char* kSessionExistsSql = "SELECT 1 FROM sessions WHERE session_id = ?1";

bool run_put_session(Stmt& st, const Session& s) {
  st.bind(1, s.session_id)
      .bind(2, s.source)
      .bind(3, s.title)
      .bind(4, s.project)
      .bind(5, s.project_path)
      .bind(6, s.branch)
      .bind(7, s.ended_at)
      .bind(8, s.turns)
      .bind(9, s.active_minutes)
      .bind(10, now_ms());
  return st.run();
}

bool run_session_exists(Stmt& st, std::string_view session_id) {
  st.bind(1, session_id);
  return st.next();
}

}  // namespace

bool put_session(Db& db, const Session& s) {
  Stmt st = db.prepare(kPutSessionSql);
  return run_put_session(st, s);
}

bool session_exists(Db& db, std::string_view session_id) {
  Stmt st = db.prepare(kSessionExistsSql);
  return run_session_exists(st, session_id);
}

SessionRowWriter::SessionRowWriter(Db& db)
    : db_(db),
      touch_(db.prepare(kTouchSessionSql)),
      put_(db.prepare(kPutSessionSql)),
      exists_(db.prepare(kSessionExistsSql)),
      seen_(db.prepare(kIsSeenSql)) {}

// Each statement is reset before it is bound again and after it is read, so a
// finished lookup never keeps a read transaction open.
bool SessionRowWriter::put_session(const Session& s, bool* changed) {
  // Every pass writes every listed conversation's row again, and nearly all
  // of them hold the same values: setting their time alone leaves the
  // end-time index and the triggers on the row's folder alone, where the
  // upsert rewrites them. The row ends up the same either way.
  touch_.reset();
  bool same = run_put_session(touch_, s) && db_.changes() == 1;
  if (changed) *changed = !same;
  if (same) return true;
  put_.reset();
  return run_put_session(put_, s);
}

bool SessionRowWriter::session_exists(std::string_view session_id) {
  exists_.reset();
  exists_.bind(1, session_id);
  int rc = exists_.step();
  exists_.reset();
  // A failed read answers "exists": a rewrite that looks for old turns in
  // vain costs time, one that takes a stored conversation for new leaves its
  // old turns beside the new ones.
  return rc != SQLITE_DONE;
}

bool SessionRowWriter::is_seen(std::string_view session_id, std::string_view fingerprint) {
  seen_.reset();
  bool found = run_is_seen(seen_, session_id, fingerprint);
  seen_.reset();
  return found;
}

std::expected<std::optional<std::string>, std::string> read_session_source(
    Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT source FROM sessions WHERE session_id = ?1");
  st.bind(1, session_id);
  int rc = st.step();
  if (rc == SQLITE_ROW) return st.text(0);
  if (rc == SQLITE_DONE) return std::nullopt;
  return std::unexpected(last_sqlite_failure());
}

std::optional<std::string> session_source(Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT source FROM sessions WHERE session_id = ?1");
  st.bind(1, session_id);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

bool record_handover(Db& db, std::string_view session_id, int64_t made_at) {
  Stmt st = db.prepare("INSERT INTO handovers (session_id, made_at) VALUES (?1, ?2)");
  st.bind(1, session_id).bind(2, made_at);
  return st.run();
}

}  // namespace vorn
