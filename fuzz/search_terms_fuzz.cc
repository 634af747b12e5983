// Search terms (recall/search/hybrid_search.h): any query becomes at most
// SEARCH_MAX_TERMS terms without quotes or control characters, and a full-text query that FTS5
// always accepts (nothing a person types is query syntax), and that finds a
// turn holding the query's own words (when the index's tokenizer sees any).
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "base/text/utf8.h"
#include "fuzz/fuzz_support.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/query_terms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string query = sanitize_utf8(fuzz::as_text(data, size));
  std::vector<std::string> terms = query_terms(query);
  FUZZ_CHECK(terms.size() <= SEARCH_MAX_TERMS, "more terms than a query may have");
  for (const std::string& t : terms) {
    FUZZ_CHECK(!t.empty() && t.find('"') == std::string::npos, "an empty term or one with a quote");
    for (char ch : t) FUZZ_CHECK(static_cast<unsigned char>(ch) >= 0x20, "a control character in a term");
    FUZZ_CHECK(is_valid_utf8(t), "a term that is not UTF-8");
  }
  if (terms.empty()) return 0;

  // The index's own tokenizer, as index/index_db.cc creates it.
  static Db* db = [] {
    std::optional<Db> d = Db::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
    FUZZ_CHECK(d && d->exec("CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'porter unicode61')") &&
                   d->exec("CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row')"),
               "no FTS5 table");
    return new Db(std::move(*d));
  }();
  db->exec("DELETE FROM t");
  {
    Stmt ins = db->prepare("INSERT INTO t (rowid, body) VALUES (1, ?1)");
    ins.bind(1, query);
    FUZZ_CHECK(ins.step() == SQLITE_DONE, "the query text could not be stored");
  }
  Stmt st = db->prepare("SELECT rowid FROM t WHERE t MATCH ?1");
  st.bind(1, fulltext_query(terms));
  int rc = st.step();
  FUZZ_CHECK(rc == SQLITE_ROW || rc == SQLITE_DONE, "FTS5 refused the query built from the terms");
  // A text the tokenizer finds no word in (a lone combining mark, which it
  // drops) holds nothing to find.
  Stmt words = db->prepare("SELECT count(*) FROM v");
  FUZZ_CHECK(words.step() == SQLITE_ROW, "the tokenizer's words cannot be counted");
  if (words.int64(0) == 0) return 0;
  FUZZ_CHECK(rc == SQLITE_ROW, "a turn holding the query's own words is not found by it");
  return 0;
}
