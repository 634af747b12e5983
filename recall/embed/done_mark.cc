/*
 * Builds, stores and compares a conversation's done mark: a fingerprint made from its turn rows'
 * count and largest rowid, plus, when `db.has_extension` is set, a rows version.
 * `current_done_mark` reads the version before the rowids, and `write_done_mark` stores both
 * parts. `sessions_not_done` finds the mismatches in SQL, choosing one of three queries by what
 * the index keeps.
 */
#include "recall/embed/done_mark.h"

#include "index/turn_reading.h"
#include "index/turn_versions.h"

namespace vorn {

std::string turns_fingerprint(size_t rows, int64_t last_rowid) {
  // For 3 rows whose largest rowid is 42 this gives "3:42", the same form the queries in
  // `sessions_not_done` build with `turns || ':' || last_row`, so both sides must stay in step.
  return std::to_string(rows) + ":" + std::to_string(last_rowid);
}

std::optional<int64_t> rows_version(Db& db, std::string_view session_id) {
  // Without the extension every version is 0, and the queries without it never compare versions.
  if (!db.has_extension) return 0;
  std::optional<TurnVersion> v = turn_version(db, session_id);
  if (!v) return std::nullopt;
  return v->version;
}

std::optional<DoneMark> current_done_mark(Db& db, std::string_view session_id) {
  std::optional<int64_t> version = rows_version(db, session_id);
  if (!version) return std::nullopt;
  std::vector<int64_t> rowids = session_rowids(db, session_id);
  // A conversation with no rows gets an empty fingerprint but still carries the version just read.
  if (rowids.empty()) return DoneMark{"", *version};
  return DoneMark{turns_fingerprint(rowids.size(), rowids.back()), *version};
}

bool write_done_mark(Db& db, std::string_view session_id, const DoneMark& mark) {
  Stmt rec =
      db.prepare("INSERT OR REPLACE INTO vectored (session_id, fingerprint) VALUES (?1, ?2)");
  rec.bind(1, session_id).bind(2, mark.fingerprint);
  // If the fingerprint row fails, no version row is written.
  if (!rec.run()) return false;
  if (!db.has_extension) return true;
  Stmt at = db.prepare(
      "INSERT OR REPLACE INTO vectored_versions (session_id, version) VALUES (?1, ?2)");
  at.bind(1, session_id).bind(2, mark.version);
  return at.run();
}

std::optional<std::vector<std::string>> sessions_not_done(Db& db) {
  // Both `coalesce(..., 0)` calls make a missing version row on either side count as 0, the same
  // value `DoneMark` holds when no version is kept.
  Stmt st =
      db.has_extension
          ? db.prepare(
                "SELECT t.session_id FROM turn_spans t "
                "LEFT JOIN sessions s ON s.session_id = t.session_id "
                "LEFT JOIN vectored v ON v.session_id = t.session_id "
                "LEFT JOIN turn_versions tv ON tv.session_id = t.session_id "
                "LEFT JOIN vectored_versions vv ON vv.session_id = t.session_id "
                "WHERE t.turns > 0 AND (v.fingerprint IS NULL OR "
                "v.fingerprint != t.turns || ':' || t.last_row OR "
                "coalesce(vv.version, 0) != coalesce(tv.version, 0)) "
                "ORDER BY COALESCE(s.ended_at, 0) DESC, t.session_id")
      : db.has_turn_spans
          ? db.prepare(
                "SELECT t.session_id FROM turn_spans t "
                "LEFT JOIN sessions s ON s.session_id = t.session_id "
                "LEFT JOIN vectored v ON v.session_id = t.session_id "
                "WHERE t.turns > 0 AND (v.fingerprint IS NULL OR "
                "v.fingerprint != t.turns || ':' || t.last_row) "
                "ORDER BY COALESCE(s.ended_at, 0) DESC, t.session_id")
          : db.prepare(
                "SELECT m.session_id, COUNT(*) || ':' || MAX(m.rowid) AS fp "
                "FROM messages m "
                "LEFT JOIN sessions s ON s.session_id = m.session_id "
                "LEFT JOIN vectored v ON v.session_id = m.session_id "
                "GROUP BY m.session_id "
                "HAVING v.fingerprint IS NULL OR v.fingerprint != fp "
                "ORDER BY MAX(COALESCE(s.ended_at, 0)) DESC, m.session_id");
  std::vector<std::string> out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) out.push_back(st.text(0));
  // A step error drops the whole list rather than returning only part of it.
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

}  // namespace vorn
