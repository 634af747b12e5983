#include "recall/search/text_excerpt.h"

#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/hybrid_search.h"

namespace vorn {

namespace {

// One row at a time, in a table laid out and tokenized as `messages` is.
struct ExcerptTable {
  std::optional<Db> db;
  bool ready = false;
};

ExcerptTable& table() {
  thread_local ExcerptTable t;
  if (!t.db) {
    t.db = Db::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
    t.ready = t.db && t.db->exec(
                          "CREATE VIRTUAL TABLE shown USING fts5(session_id UNINDEXED, "
                          "role UNINDEXED, body, tokenize = 'porter unicode61')");
  }
  return t;
}

}  // namespace

std::optional<std::string> text_excerpt(std::string_view text, std::string_view query) {
  std::vector<std::string> terms = query_terms(query);
  if (terms.empty()) return std::nullopt;
  ExcerptTable& t = table();
  if (!t.ready) return std::nullopt;
  Db& db = *t.db;
  db.exec("DELETE FROM shown");
  Stmt put = db.prepare("INSERT INTO shown (rowid, session_id, role, body) VALUES (1, '', '', ?1)");
  put.bind(1, text);
  if (!put.run()) return std::nullopt;
  Stmt st = db.prepare(
      "SELECT snippet(shown, 2, '«', '»', '…', 18) FROM shown WHERE shown MATCH ?1");
  st.bind(1, fulltext_query(terms));
  if (!st.next() || st.column_type(0) != SQLITE_TEXT) return std::nullopt;
  return st.text(0);
}

}  // namespace vorn
