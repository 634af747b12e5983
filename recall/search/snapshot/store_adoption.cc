#include "recall/search/snapshot/store_adoption.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "recall/search/snapshot/snapshot_growth.h"
#include "recall/search/snapshot/store_writers.h"
#include "recall/search/stores/row_cache.h"
#include "recall/search/stores/vector_cache.h"

namespace vorn {

namespace {

// Threads beside the caller that read the vectors from the index, at most
// (each connection's own pages and the parts in hand, about a megabyte a
// thread, are this process's memory). At a million turns, three read them
// in about a second, six in about 0.7 s.
constexpr size_t kVectorReadHelpers = 6;

// The shared store as it is now, brought up to date with the index (the
// conversations recorded since it was made read again, what was added
// since read on top); null when there is none that fits, when it is so far
// behind that reading the table is cheaper than topping it up, or when it
// cannot be brought up to date.
std::shared_ptr<SnapshotVectors> vectors_from_store(FileCache& c, Db& db,
                                                    SnapshotSessions& sessions) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return nullptr;
  int64_t now = max_rowid(db, "SELECT max(rowid) FROM vectors");
  std::shared_ptr<const VectorBase> base =
      open_vector_cache(vector_cache_path(c.file), gen->first, gen->second, now, VectorCheck::LIST);
  if (!base || (base->store && base->store->file() == c.damaged_file)) return nullptr;
  int64_t store_rows = static_cast<int64_t>(base->run.rows.size());
  if (now - base->stamp.last_rowid > std::max<int64_t>(kTailVectors, store_rows / 8))
    return nullptr;
  std::shared_ptr<SnapshotVectors> out = attach_base(std::move(base), sessions);
  bool ok = true;
  add_tail(*out, sessions, db, gen->second, ok);
  if (!ok || static_cast<int64_t>(out->tail_rows.size()) >
                 std::max<int64_t>(kTailVectors, store_rows / 8))
    return nullptr;
  return out;
}

}  // namespace

std::shared_ptr<SnapshotVectors> build_vectors(FileCache& c, Db& db, SnapshotSessions& sessions,
                                               bool& store_stale, std::function<void()> beside) {
  store_stale = false;
  if (std::shared_ptr<SnapshotVectors> from_store = vectors_from_store(c, db, sessions))
    return from_store;
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  VectorStamp stamp;
  if (gen) stamp = {gen->first, gen->second, 0};
  // Held in a file beside the index, as the passes hold them when they make
  // the store: the store is written from them soon, and until a store is
  // mapped in their place a server would otherwise keep every vector of the
  // index as its own memory. In memory only when no such file can be made
  // (a full disk): the search is then answered all the same.
  std::string folder = std::filesystem::path(c.file).parent_path().string();
  // What a new server's first search waits for, once: read on a few
  // threads whether or not the machine is busy (on a busy one, more threads
  // get more of its time), each on a connection of its own that sees the
  // index as this one does.
  VectorReadHelpers helpers;
  helpers.beside = std::move(beside);
  if (gen) {
    helpers.index_file = c.file;
    helpers.helpers = std::min<size_t>(kVectorReadHelpers,
                                       std::max(1u, std::thread::hardware_concurrency()) - 1);
    // The same file as this connection's, which carries the change counter.
    helpers.same_state = [want = *gen](Db& other) {
      other.has_extension = true;
      return generation(other) == want;
    };
  }
  std::shared_ptr<const VectorBase> base = read_vector_base(db, stamp, &folder, &helpers);
  if (!base) base = read_vector_base(db, stamp);
  if (!base) return nullptr;
  c.table_reads++;
  store_stale = gen.has_value();
  std::shared_ptr<SnapshotVectors> out = attach_base(std::move(base), sessions);
  bool ok = true;
  add_tail(*out, sessions, db, stamp.removals, ok);
  return ok ? out : nullptr;
}

bool load_row_store(FileCache& c, Db& db, int64_t& behind) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return false;
  std::optional<RowBase> base = open_row_cache(row_cache_path(c.file), gen->first, gen->second);
  if (!base) return false;
  const RowStamp& s = base->stamp;
  // A store made from a later state of the file than this one (the file put
  // back from a copy) is never used. (After removals the largest rowids may
  // have gone down; the record of the removals brings the store up to date.)
  if (s.removals == gen->second &&
      (max_rowid(db, "SELECT max(rowid) FROM sessions") < s.session_rowid ||
       max_rowid(db, "SELECT max(rowid) FROM turn_spans") < s.span_rowid ||
       max_rowid(db, "SELECT max(id) FROM messages_docsize") < s.message_rowid))
    return false;
  c.sessions = std::move(base->sessions);
  c.rows = std::move(base->rows);
  c.marks = Marks{s.file_id, s.removals, s.session_rowid, s.span_rowid, s.message_rowid,
                  s.message_rows};
  c.rows_read = 0;
  if (!grow(c, db)) {
    drop_parts(c);
    return false;
  }
  behind = c.rows_read;
  return true;
}

void adopt_newer_store(FileCache& c, Db& db) {
  const SnapshotVectors& v = *c.vectors;
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return;
  std::shared_ptr<const VectorBase> disk = open_vector_cache(
      vector_cache_path(c.file), gen->first, gen->second,
      max_rowid(db, "SELECT max(rowid) FROM vectors"), VectorCheck::LIST);
  if (!disk || (disk->store && disk->store->file() == c.damaged_file) ||
      (v.base && disk->stamp.removals == v.base->stamp.removals &&
       disk->stamp.last_rowid == v.base->stamp.last_rowid && v.base->mapped))
    return;
  if (!unshared(c.sessions)) c.sessions = std::make_shared<SnapshotSessions>(*c.sessions);
  std::shared_ptr<SnapshotVectors> from = vectors_from_store(c, db, *c.sessions);
  if (from && !store_due(*from)) c.vectors = std::move(from);
}

bool store_usable(FileCache& c, Db& db) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return false;
  int64_t now = max_rowid(db, "SELECT max(rowid) FROM vectors");
  std::shared_ptr<const VectorBase> base =
      open_vector_cache(vector_cache_path(c.file), gen->first, gen->second, now, VectorCheck::LIST);
  return base && now - base->stamp.last_rowid <=
                     std::max<int64_t>(kTailVectors, static_cast<int64_t>(base->run.rows.size()) / 8);
}

}  // namespace vorn
