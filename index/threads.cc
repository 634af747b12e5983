#include "index/threads.h"

#include "base/clock.h"
#include "base/text/ids.h"

namespace vorn {

std::optional<std::string> thread_of_session(Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT thread_id FROM thread_members WHERE session_id = ?1 LIMIT 1");
  st.bind(1, session_id);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

bool join_thread(Db& db, std::string_view thread_id, std::string_view session_id,
                 std::string_view source) {
  Stmt st = db.prepare(
      "INSERT INTO thread_members (thread_id, session_id, source, joined_at) "
      "VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(thread_id, session_id) DO NOTHING");
  st.bind(1, thread_id).bind(2, session_id).bind(3, source).bind(4, now_ms());
  return st.run();
}

// A read that fails is no answer: taken for "no thread" or "no folder", it
// would make a second thread, or one in the wrong folder.
std::optional<std::string> ensure_thread(Db& db, std::string_view session_id,
                                         std::string_view title,
                                         std::string_view fallback_project) {
  {
    Stmt st = db.prepare("SELECT thread_id FROM thread_members WHERE session_id = ?1 LIMIT 1");
    st.bind(1, session_id);
    int rc = st.step();
    if (rc == SQLITE_ROW) return st.text(0);
    if (rc != SQLITE_DONE) return std::nullopt;
  }

  std::string source, folder;
  {
    Stmt st = db.prepare("SELECT source, project_path FROM sessions WHERE session_id = ?1");
    st.bind(1, session_id);
    int rc = st.step();
    if (rc == SQLITE_ROW) {
      source = st.text(0);
      folder = st.text(1);
    } else if (rc != SQLITE_DONE) {
      return std::nullopt;
    }
  }
  std::string project = folder.empty() ? std::string(fallback_project) : folder;

  std::optional<std::array<uint8_t, 16>> bytes = random_bytes();
  if (!bytes) return std::nullopt;
  std::string thread_id = hex_lower(bytes->data(), bytes->size());

  Stmt ins = db.prepare(
      "INSERT INTO threads (thread_id, started_at, title, project) VALUES (?1, ?2, ?3, ?4)");
  ins.bind(1, thread_id).bind(2, now_ms()).bind(3, title).bind(4, project);
  if (!ins.run()) return std::nullopt;
  if (!join_thread(db, thread_id, session_id, source)) return std::nullopt;
  return thread_id;
}

// The reads below finish before the writes start: a statement left open holds
// a read transaction, and a connection that must upgrade one to write does not
// wait for another writer but fails at once.
bool set_awaiting(Db& db, std::string_view thread_id) {
  {
    Stmt st = db.prepare("SELECT project FROM threads WHERE thread_id = ?1");
    st.bind(1, thread_id);
    int rc = st.step();
    if (rc == SQLITE_DONE || (rc == SQLITE_ROW && st.text_view(0).empty())) return true;
    if (rc != SQLITE_ROW) return false;
  }
  Stmt up = db.prepare("UPDATE threads SET awaiting = ?1 WHERE thread_id = ?2");
  up.bind(1, now_ms()).bind(2, thread_id);
  return up.run();
}

// The mark is compared with the conversation's own first turn, not with the
// time of the pass that finds it: a transcript indexed late (the first pass,
// a folder that appeared later) would otherwise join a thread handed over
// long after it began.
std::expected<std::optional<std::string>, std::string> try_claim_awaiting_thread(
    Db& db, std::string_view session_id, std::string_view source, std::string_view project_path,
    int64_t first_turn_ms) {
  if (project_path.empty() || first_turn_ms <= 0) return std::nullopt;
  auto failure = [] { return std::unexpected(last_sqlite_failure()); };
  WriteTxn txn(db);
  if (!txn.ok()) return failure();
  {
    Stmt st = db.prepare("SELECT 1 FROM thread_members WHERE session_id = ?1 LIMIT 1");
    st.bind(1, session_id);
    int rc = st.step();
    if (rc == SQLITE_ROW) return std::nullopt;
    if (rc != SQLITE_DONE) return failure();
  }
  std::string thread_id;
  {
    Stmt st = db.prepare(
        "SELECT thread_id FROM threads "
        "WHERE awaiting > 0 AND awaiting <= ?1 AND awaiting > ?1 - ?2 AND project = ?3 "
        "ORDER BY awaiting DESC LIMIT 1");
    st.bind(1, first_turn_ms).bind(2, kAwaitWindowMs).bind(3, project_path);
    int rc = st.step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) return failure();
    thread_id = st.text(0);
  }
  if (!join_thread(db, thread_id, session_id, source)) return failure();
  Stmt clear = db.prepare("UPDATE threads SET awaiting = 0 WHERE thread_id = ?1");
  clear.bind(1, thread_id);
  if (!clear.run() || !txn.commit()) return failure();
  return thread_id;
}

std::optional<std::string> claim_awaiting_thread(Db& db, std::string_view session_id,
                                                 std::string_view source,
                                                 std::string_view project_path,
                                                 int64_t first_turn_ms) {
  return try_claim_awaiting_thread(db, session_id, source, project_path, first_turn_ms)
      .value_or(std::nullopt);
}

std::expected<std::vector<std::pair<std::string, int64_t>>, std::string> awaiting_marks(Db& db) {
  std::vector<std::pair<std::string, int64_t>> out;
  Stmt st = db.prepare(
      "SELECT project, MIN(awaiting) FROM threads WHERE awaiting > 0 GROUP BY project");
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) out.emplace_back(st.text(0), st.int64(1));
  if (rc != SQLITE_DONE) return std::unexpected(last_sqlite_failure());
  return out;
}

std::vector<std::string> awaiting_projects(Db& db) {
  std::vector<std::string> out;
  Stmt st = db.prepare("SELECT DISTINCT project FROM threads WHERE awaiting > 0");
  while (st.next()) out.push_back(st.text(0));
  return out;
}

}  // namespace vorn
