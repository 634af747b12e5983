#include "index/bulk_writing.h"

namespace vorn {

namespace {

// FTS5's own threshold when its configuration names none.
constexpr int64_t kDefaultPendingTerms = 1 << 20;

bool set_pending_terms(Db& db, int64_t bytes) {
  Stmt st = db.prepare("INSERT INTO messages (messages, rank) VALUES ('hashsize', ?1)");
  st.bind(1, bytes);
  return st.run();
}

}  // namespace

WidePendingTerms::WidePendingTerms(Db& db, int64_t bytes) : db_(db) {
  if (!db_.in_transaction()) return;
  Stmt stored = db_.prepare("SELECT v FROM messages_config WHERE k = 'hashsize'");
  if (!stored.valid()) return;
  int rc = stored.step();
  if (rc == SQLITE_ROW) previous_ = stored.int64(0);
  else if (rc != SQLITE_DONE) return;
  stored = Stmt();
  widened_ = set_pending_terms(db_, bytes);
}

bool WidePendingTerms::restore() {
  if (!widened_) return true;
  widened_ = false;
  // Setting it is what tells this connection; the row then goes when there
  // was none, so the file ends as it was.
  if (!set_pending_terms(db_, previous_.value_or(kDefaultPendingTerms))) return false;
  if (previous_) return true;
  return db_.exec("DELETE FROM messages_config WHERE k = 'hashsize'");
}

}  // namespace vorn
