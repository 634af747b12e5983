// Writing the turns of many conversations, one large transaction after
// another, on one connection (the indexing pass).
//
// Each transaction's end makes the full-text table write what it holds as a
// new segment, and so does its pending data passing a threshold (1 MiB unless
// the table is told otherwise); every few segments are merged into one, so
// each small segment is written again and again. Large transactions whose
// pending data stays in memory until the commit write one segment each.
#pragma once

#include <cstdint>
#include <optional>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

// Inside one write transaction: `messages` keeps up to `bytes` of pending
// terms in memory before it writes them out. restore() puts the table's
// setting back as it was and must succeed before the commit, so the wider
// setting never outlives the transaction (nor survives a crash); a rollback
// takes it away by itself.
class WidePendingTerms {
 public:
  WidePendingTerms(Db& db, int64_t bytes);
  bool restore();

 private:
  Db& db_;
  bool widened_ = false;
  std::optional<int64_t> previous_;  // the stored setting; none: the default
};

}  // namespace vorn
