/*
 * Keeps a per-conversation version in `turn_versions`, numbered from a single counter in
 * `turn_changes` row 1, and offers a scoped switch that turns SQLite triggers off. Without the
 * extension, reads give none and writes succeed doing nothing. note_turns_changed bumps the
 * counter first, so the update and insert both read the new value.
 */
#include "index/turn_versions.h"

namespace vorn {

std::optional<TurnVersion> turn_version(Db& db, std::string_view session_id) {
  if (!db.has_extension) return std::nullopt;
  Stmt st = db.prepare("SELECT version, changed FROM turn_versions WHERE session_id = ?1");
  st.bind(1, session_id);
  int rc = st.step();
  // A conversation with no version row gets a default-constructed TurnVersion; none means the
  // extension is missing or the read failed.
  if (rc == SQLITE_DONE) return TurnVersion{};
  if (rc != SQLITE_ROW) return std::nullopt;
  return TurnVersion{st.int64(0), st.int64(1)};
}

bool note_turns_changed(Db& db, std::string_view session_id, bool only_grew) {
  if (!db.has_extension) return true;
  Stmt count = db.prepare("UPDATE turn_changes SET n = n + 1 WHERE id = 1");
  Stmt update = db.prepare(
      "UPDATE turn_versions SET version = (SELECT n FROM turn_changes WHERE id = 1), "
      "changed = CASE WHEN ?2 THEN changed ELSE (SELECT n FROM turn_changes WHERE id = 1) END "
      "WHERE session_id = ?1");
  Stmt insert = db.prepare(
      "INSERT INTO turn_versions (session_id, version, changed) "
      "SELECT ?1, n, CASE WHEN ?2 THEN 0 ELSE n END FROM turn_changes "
      "WHERE id = 1 AND NOT EXISTS (SELECT 1 FROM turn_versions WHERE session_id = ?1)");
  // When the turns only grew, `changed` keeps its old value, or 0 on insert; otherwise it takes
  // the new counter.
  int64_t grew = only_grew ? 1 : 0;
  update.bind(1, session_id).bind(2, grew);
  insert.bind(1, session_id).bind(2, grew);
  // The update and the NOT EXISTS insert between them write one row whether or not it existed. The
  // && chain stops at the first failed statement.
  return count.run() && update.run() && insert.run();
}

TurnTriggersOff::TurnTriggersOff(Db& db) : db_(db) {
  if (!db.has_extension) return;
  int was = 1;
  // Passing -1 reads the current setting without changing it.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &was);
  if (!was) return;
  int now = 1;
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &now);
  // Records whether this object did the turning off, so the destructor re-enables only triggers it
  // disabled.
  turned_off_ = now == 0;
}

TurnTriggersOff::~TurnTriggersOff() {
  if (!turned_off_) return;
  int now = 0;
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, &now);
}

}  // namespace vorn
