/*
 * Reads the removal record that readers keeping a copy of the index use to catch up: the file's
 * identity and removal count, the conversations a removal touched after a given count, and how low
 * the largest vector rowid fell. Every call but largest_vector_rowid gives none when the file
 * lacks the record (Db::has_extension false). sessions_in is the shared loop that tells a finished
 * read from a failed one. touched_since joins removed_sessions with one per-kind table when the
 * file has that table.
 */
#include "index/removals.h"

#include <iterator>

namespace vorn {

// The record is a single row with id 1; when next() finds no row, the answer is none.
std::optional<IndexGeneration> index_generation(Db& db) {
  if (!db.has_extension) return std::nullopt;
  Stmt st = db.prepare("SELECT file_id, removals FROM index_generation WHERE id = 1");
  if (!st.next()) return std::nullopt;
  return IndexGeneration{st.int64(0), st.int64(1)};
}

namespace {

// Steps by hand rather than with next(), so the last return code shows whether every row was read.
std::optional<std::vector<std::string>> sessions_in(Db& db, const char* sql, int64_t removals) {
  Stmt st = db.prepare(sql);
  st.bind(1, removals);
  std::vector<std::string> out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    // A session id stored as another type is recorded by its text, as the
    // tables' joins compare it.
    if (st.column_type(0) != SQLITE_NULL) out.push_back(st.text(0));
  }
  // An error mid-way drops what was gathered, so a caller never brings its copy up to date from
  // part of a list.
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

// The conversations of the record `table` (when the file has it; `sql` reads
// it) and of the earlier builds' record of both kinds, listed above
// `removals`.
std::optional<std::vector<std::string>> touched_since(Db& db, const char* table, const char* sql,
                                                      int64_t removals) {
  if (!db.has_extension) return std::nullopt;
  std::optional<std::vector<std::string>> out =
      sessions_in(db, "SELECT session_id FROM removed_sessions WHERE removal > ?1", removals);
  if (!out) return std::nullopt;
  // The per-kind table is looked up first; a file without it still has removed_sessions to report.
  Stmt exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  exists.bind(1, table);
  int rc = exists.step();
  // SQLITE_DONE here means no such table, so the list from removed_sessions stands alone.
  if (rc == SQLITE_DONE) return out;
  if (rc != SQLITE_ROW) return std::nullopt;
  std::optional<std::vector<std::string>> recorded = sessions_in(db, sql, removals);
  if (!recorded) return std::nullopt;
  // The lists are appended without removing duplicates, which is why a conversation may be listed
  // twice.
  out->insert(out->end(), std::make_move_iterator(recorded->begin()),
              std::make_move_iterator(recorded->end()));
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> sessions_rewritten_since(Db& db, int64_t removals) {
  return touched_since(db, "rewritten_sessions",
                       "SELECT session_id FROM rewritten_sessions WHERE removal > ?1", removals);
}

std::optional<std::vector<std::string>> sessions_revectored_since(Db& db, int64_t removals) {
  return touched_since(db, "revectored_sessions",
                       "SELECT session_id FROM revectored_sessions WHERE removal > ?1", removals);
}

std::optional<std::optional<int64_t>> vector_top_since(Db& db, int64_t removals) {
  if (!db.has_extension) return std::nullopt;
  // For example, if deletions after the count left tops of 50 and 42, the answer is 42; when no
  // row is past the count, min() gives NULL, which becomes the inner none.
  Stmt st = db.prepare("SELECT min(top) FROM vector_tops WHERE removal > ?1");
  st.bind(1, removals);
  if (!st.next()) return std::nullopt;
  if (st.column_type(0) == SQLITE_NULL) return std::optional<int64_t>();
  return std::optional<int64_t>(st.int64(0));
}

std::optional<int64_t> largest_vector_rowid(Db& db) {
  Stmt st = db.prepare("SELECT max(rowid) FROM vectors");
  if (!st.next()) return std::nullopt;
  // max() over an empty table is NULL, which is read as 0.
  return st.column_type(0) == SQLITE_INTEGER ? st.int64(0) : 0;
}

}  // namespace vorn
