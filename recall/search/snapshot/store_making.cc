#include "recall/search/snapshot/store_making.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "index/removals.h"
#include "recall/search/snapshot/snapshot_parts.h"
#include "recall/search/snapshot/store_writers.h"
#include "recall/search/stores/vector_cache.h"

namespace vorn {

namespace {

// Whether the shared vector store fits the index closely enough that no
// process would write it anew: made from this file, and what was added or
// read again since is no more than a process keeps apart from it.
bool vector_store_current(Db& db, const std::string& index_file) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return true;  // no change counter: no store is ever made
  int64_t now = max_rowid(db, "SELECT max(rowid) FROM vectors");
  std::shared_ptr<const VectorBase> base = open_vector_cache(
      vector_cache_path(index_file), gen->first, gen->second, now, VectorCheck::LIST);
  if (!base) return now == 0;
  int64_t behind = now - base->stamp.last_rowid;
  if (base->stamp.removals != gen->second) {
    std::optional<std::vector<std::string>> ids =
        sessions_revectored_since(db, base->stamp.removals);
    if (!ids) return false;
    Stmt count = db.prepare("SELECT count(*) FROM vectors WHERE session_id = ?1");
    for (const std::string& id : *ids) {
      count.reset();
      count.bind(1, id);
      if (count.next()) behind += count.int64(0);
      if (behind > kTailVectors) break;
    }
  }
  return behind <= kTailVectors;
}

}  // namespace

bool make_search_stores(const std::string& index_file) {
  std::shared_ptr<FileCache> cache = new_file_cache(index_file);
  cache->requests = 1;  // as a process that searches again: the stores are wanted
  // The conversations and rows, from their store or the index, written when
  // read from the index or far behind it.
  bool ok = snapshot_of(cache, index_file, SnapshotPart::BUILD, SnapshotPart::NONE) != nullptr;
  if (!wait_for_store_writes(std::chrono::minutes(5))) return false;
  if (!ok) return false;
  drop_parts(*cache);
  // The vectors, read from the table only when the store would otherwise be
  // made by a search, and then held in a file of their own, not in this
  // process's memory: the process that writes the store stays as small as
  // one that maps it.
  Db& db = *cache->watch;
  if (!db.exec("BEGIN")) return false;
  bool current = vector_store_current(db, index_file);
  std::shared_ptr<const VectorBase> base;
  if (!current) {
    std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
    std::string folder = std::filesystem::path(index_file).parent_path().string();
    if (gen) base = read_vector_base(db, {gen->first, gen->second, 0}, &folder);
  }
  db.exec("COMMIT");
  if (current) return true;
  return base && write_vector_cache(vector_cache_path(index_file), *base);
}

}  // namespace vorn
