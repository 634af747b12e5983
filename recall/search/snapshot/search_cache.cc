#include "recall/search/snapshot/search_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "recall/search/snapshot/snapshot_growth.h"
#include "recall/search/snapshot/snapshot_parts.h"
#include "recall/search/snapshot/snapshot_reading.h"
#include "recall/search/snapshot/store_adoption.h"
#include "recall/search/snapshot/store_writers.h"
#include "recall/search/stores/vector_cache.h"

namespace vorn {

namespace {

constexpr size_t kMaxFiles = 2;
constexpr int kWatchBusyMs = 5000;

std::mutex registry_mu;
std::list<std::shared_ptr<FileCache>> registry;  // most recently used first
std::atomic<uint64_t> next_watch_id{1};

std::atomic<int64_t> block_rows_setting{PHRASE_BLOCK_ROWS};

std::optional<int64_t> data_version(Db& db) {
  Stmt st = db.prepare("PRAGMA data_version");
  if (!st.next()) return std::nullopt;
  return st.int64(0);
}

bool same_file(const FileCache& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino;
}

// (Re)opens the reading connection when there is none or the file at the
// path was replaced.
bool ensure_watch(FileCache& c, const struct stat& st) {
  if (c.watch && same_file(c, st)) return true;
  drop_parts(c);
  c.watch.reset();
  c.version = -1;
  std::optional<Db> db =
      Db::open(c.file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kWatchBusyMs);
  if (!db) return false;
  db->exec("PRAGMA query_only = 1");
  Stmt probe = db->prepare(
      "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'turn_spans'), "
      "(SELECT count(*) FROM sqlite_master WHERE name IN ('index_generation', "
      "'turn_spans_rewritten', 'turn_spans_dropped', 'vectors_dropped', 'vectors_rewritten', "
      "'vectors_replaced', 'sessions_dropped', 'sessions_moved', 'turn_runs', "
      "'removed_sessions', 'vector_tops'))");
  if (probe.next()) {
    // open_index installs the record of removals with the triggers that keep
    // it, in one transaction: with its tables, the triggers keep it.
    db->has_turn_spans = probe.int64(0) == 1;
    db->has_extension = db->has_turn_spans && probe.int64(1) == 11;
  }
  probe = Stmt();
  c.watch = std::move(db);
  c.watch_id = next_watch_id++;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  return true;
}

std::optional<std::string> file_of(Db& db) {
  const char* name = sqlite3_db_filename(db.get(), "main");
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

std::atomic<bool> single_search{false};

}  // namespace

std::shared_ptr<FileCache> new_file_cache(const std::string& file) {
  auto entry = std::make_shared<FileCache>();
  entry->file = file;
  entry->block_rows = block_rows_setting.load();
  return entry;
}

std::shared_ptr<FileCache> file_cache(const std::string& file, bool create) {
  std::lock_guard<std::mutex> lock(registry_mu);
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if ((*it)->file != file) continue;
    registry.splice(registry.begin(), registry, it);
    return registry.front();
  }
  if (!create) return nullptr;
  std::shared_ptr<FileCache> entry = new_file_cache(file);
  registry.push_front(entry);
  if (registry.size() > kMaxFiles) registry.pop_back();
  return entry;
}

std::shared_ptr<const SearchSnapshot> snapshot_of(const std::shared_ptr<FileCache>& cache,
                                                  const std::string& file, SnapshotPart rows,
                                                  SnapshotPart vectors) {
  std::lock_guard<std::mutex> lock(cache->mu);
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return nullptr;
  if (!ensure_watch(*cache, st)) return nullptr;
  Db& watch = *cache->watch;
  if (!watch.exec("BEGIN")) return nullptr;
  if (single_search.load() && cache->requests == 0 && !cache->sessions &&
      (vectors == SnapshotPart::NONE || store_usable(*cache, watch))) {
    cache->requests++;
    watch.exec("COMMIT");
    return nullptr;
  }
  // Read inside the transaction, the version is that of what it reads.
  std::optional<int64_t> version = data_version(watch);
  bool ok = version.has_value();
  auto note = [&](SnapshotRefresh r) { cache->refresh = std::max(cache->refresh, r); };
  note(SnapshotRefresh::REUSED);
  if (ok && *version != cache->version) {
    if (cache->sessions && grow(*cache, watch)) {
      note(SnapshotRefresh::GROWN);
      cache->phrase_counts.reset();
    } else {
      drop_parts(*cache);
    }
    cache->version = *version;
  }
  bool rows_read = false;  // from the index, not the shared row store
  if (ok && !cache->sessions) {
    int64_t behind = 0;
    if (load_row_store(*cache, watch, behind)) {
      note(SnapshotRefresh::LOADED);
      // A store far behind the index is made anew rather than topped up.
      rows_read = behind > std::max<int64_t>(
                               kTailVectors, static_cast<int64_t>(cache->rows->rowids.size()) / 8);
    }
  }
  if (ok && !cache->sessions) {
    note(SnapshotRefresh::BUILT);
    Marks marks;
    if (std::optional<std::pair<int64_t, int64_t>> gen = generation(watch)) {
      marks.file_id = gen->first;
      marks.removals = gen->second;
    }
    cache->sessions = build_sessions(watch, marks);
    ok = cache->sessions != nullptr;
    if (ok) cache->marks = marks;
  }
  if (!cache->phrase_counts) cache->phrase_counts = std::make_shared<PhraseCounts>();
  if (!cache->phrase_blocks) {
    // Counts by block are kept only while every change to the rows is seen.
    cache->phrase_blocks = std::make_shared<PhraseBlocks>();
    cache->epoch++;
    cache->block_changed = std::make_shared<const std::vector<uint64_t>>();
  }
  bool reused = cache->requests++ > 0;
  auto build = [&](SnapshotPart p) {
    return p == SnapshotPart::BUILD || (p == SnapshotPart::ON_REUSE && reused) ||
           (p == SnapshotPart::FROM_STORE && store_usable(*cache, watch));
  };
  bool store_stale = false;
  if (cache->store_damaged) cache->vectors.reset();
  // The rows, when wanted too, are read on this connection while other
  // threads read the vectors from the table (the two are most of what a new
  // server's first search waits for); they are placed in their
  // conversations once the vectors have added theirs.
  std::shared_ptr<SnapshotRows> rows_beside;
  bool read_beside = false;
  Marks marks_beside = cache->marks;
  if (ok && !cache->vectors && build(vectors)) {
    // New conversations met among the vectors are added to the list, which
    // must then be a copy when a search holds it.
    if (!unshared(cache->sessions))
      cache->sessions = std::make_shared<SnapshotSessions>(*cache->sessions);
    cache->store_damaged = false;
    std::function<void()> beside;
    if (!cache->rows && build(rows))
      beside = [&] {
        rows_beside = read_rows(watch, marks_beside);
        read_beside = true;
      };
    cache->vectors =
        build_vectors(*cache, watch, *cache->sessions, store_stale, std::move(beside));
    ok = cache->vectors != nullptr;
  }
  if (ok && !cache->rows && build(rows)) {
    if (read_beside) {
      if (rows_beside) {
        place_read_rows(watch, *rows_beside, *cache->sessions);
        cache->marks.message_rowid = marks_beside.message_rowid;
        cache->marks.message_rows = marks_beside.message_rows;
      }
      ok = (cache->rows = std::move(rows_beside)) != nullptr;
    } else {
      ok = (cache->rows = build_rows(watch, *cache->sessions, cache->marks)) != nullptr;
    }
    rows_read = ok;
  }
  if (ok && !store_stale && cache->vectors && store_due(*cache->vectors) &&
      !cache->writing_store)
    adopt_newer_store(*cache, watch);
  watch.exec("COMMIT");
  if (!ok) {
    drop_parts(*cache);
    cache->version = -1;
    return nullptr;
  }
  if (cache->vectors && (store_stale || store_due(*cache->vectors)))
    write_vectors_later(cache);
  if (rows_read) write_rows_later(cache, cache->marks);
  auto snap = std::make_shared<SearchSnapshot>();
  snap->reader = cache->watch_id;
  snap->version = cache->version;
  snap->sessions = cache->sessions;
  snap->phrase_counts = cache->phrase_counts;
  if (cache->rows && rows != SnapshotPart::NONE) {
    snap->phrase_blocks = cache->phrase_blocks;
    snap->epoch = cache->epoch;
    snap->block_changed = cache->block_changed;
    snap->block_rows = cache->block_rows;
  }
  if (rows != SnapshotPart::NONE) snap->rows = cache->rows;
  if (vectors != SnapshotPart::NONE) snap->vectors = cache->vectors;
  snap->file = file;
  return snap;
}

std::shared_ptr<const SearchSnapshot> search_snapshot(Db& db, SnapshotPart rows,
                                                      SnapshotPart vectors) {
  if (!db.valid() || !sqlite3_get_autocommit(db.get())) return nullptr;
  std::optional<std::string> file = file_of(db);
  if (!file) return nullptr;
  return snapshot_of(file_cache(*file, true), *file, rows, vectors);
}

bool prepare_search_snapshot(const std::string& index_file, SnapshotPart vectors) {
  std::shared_ptr<FileCache> cache = file_cache(index_file, true);
  auto make = [&] { return snapshot_of(cache, index_file, SnapshotPart::BUILD, vectors); };
  std::shared_ptr<const SearchSnapshot> made = make();
  if (!made) return false;
  // Ahead of the first search every page of the mapped store is read once
  // (on a few threads), so that the first scan reads pages already mapped in
  // this process, as every later one does (a page's first read in a process
  // may trap). Its pieces are checked as searches read them (once for all
  // processes: see base/files/checked_pieces.h), not here.
  if (made->vectors && made->vectors->base && made->vectors->base->store)
    made->vectors->base->store->populate(
        std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency())));
  return made != nullptr;
}

void store_found_damaged(const SearchSnapshot& snapshot) {
  std::shared_ptr<FileCache> cache = file_cache(snapshot.file, false);
  if (!cache || !snapshot.vectors) return;
  std::lock_guard<std::mutex> lock(cache->mu);
  if (cache->vectors && cache->vectors->base == snapshot.vectors->base) {
    cache->store_damaged = true;
    if (cache->vectors->base && cache->vectors->base->store)
      cache->damaged_file = cache->vectors->base->store->file();
  }
}

bool search_snapshot_current(const SearchSnapshot& snapshot) {
  std::shared_ptr<FileCache> cache = file_cache(snapshot.file, false);
  if (!cache) return false;
  struct stat st;
  if (stat(snapshot.file.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> lock(cache->mu);
  if (!cache->watch || !same_file(*cache, st)) return false;
  std::optional<int64_t> version = data_version(*cache->watch);
  if (!version) return false;
  return cache->watch_id == snapshot.reader && *version == snapshot.version;
}

void set_single_search_process(bool single) { single_search = single; }

void set_phrase_block_rows(int64_t rows) { block_rows_setting = std::max<int64_t>(1, rows); }

SnapshotRefresh last_snapshot_refresh(const std::string& index_file) {
  std::shared_ptr<FileCache> cache = file_cache(index_file, false);
  if (!cache) return SnapshotRefresh::NONE;
  std::lock_guard<std::mutex> lock(cache->mu);
  return std::exchange(cache->refresh, SnapshotRefresh::NONE);
}

uint64_t snapshot_table_reads(const std::string& index_file) {
  std::shared_ptr<FileCache> cache = file_cache(index_file, false);
  if (!cache) return 0;
  std::lock_guard<std::mutex> lock(cache->mu);
  return std::exchange(cache->table_reads, 0);
}

uint64_t snapshot_conversations_reread(const std::string& index_file) {
  std::shared_ptr<FileCache> cache = file_cache(index_file, false);
  if (!cache) return 0;
  std::lock_guard<std::mutex> lock(cache->mu);
  return std::exchange(cache->conversations_reread, 0);
}

}  // namespace vorn
