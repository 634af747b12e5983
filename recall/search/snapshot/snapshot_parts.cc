/*
 * Helpers shared by the snapshot's files: forgetting a FileCache's parts and marks, reading the
 * change counter as a pair, and reading one max(rowid).
 */
#include "recall/search/snapshot/snapshot_parts.h"

#include "index/removals.h"

namespace vorn {

void drop_parts(FileCache& c) {
  c.sessions.reset();
  c.rows.reset();
  c.vectors.reset();
  c.phrase_counts.reset();
  c.phrase_blocks.reset();
  c.block_changed.reset();
  // Marks go back to their defaults: removals to -1 and each rowid mark to 0, so the next read
  // starts from the table's first row.
  c.marks = Marks{};
}

std::optional<std::pair<int64_t, int64_t>> generation(Db& db) {
  std::optional<IndexGeneration> g = index_generation(db);
  if (!g) return std::nullopt;
  return std::pair{g->file_id, g->removals};
}

int64_t max_rowid(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  return st.next() ? st.int64(0) : 0;
}

}  // namespace vorn
