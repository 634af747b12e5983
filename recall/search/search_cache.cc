#include "recall/search/search_cache.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

namespace vorn {

namespace {

constexpr size_t kMaxFiles = 2;
constexpr int kWatchBusyMs = 5000;

// One index file: a connection of its own that only reads, and the parts
// built at its current data version.
struct FileCache {
  std::mutex mu;
  std::string file;
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<Db> watch;
  uint64_t watch_id = 0;  // data versions are comparable only on one connection
  int64_t version = -1;
  std::shared_ptr<const SnapshotSessions> sessions;
  std::shared_ptr<const SnapshotRows> rows;
  std::shared_ptr<SnapshotVectors> vectors;
  std::shared_ptr<PhraseCounts> phrase_counts;
  // The vectors of an older version, kept for their memory: the next block
  // reuses it when no search holds it any more.
  std::shared_ptr<SnapshotVectors> retired;
  uint64_t requests = 0;
};

std::mutex registry_mu;
std::list<std::shared_ptr<FileCache>> registry;  // most recently used first
std::atomic<uint64_t> next_watch_id{1};

std::shared_ptr<FileCache> file_cache(const std::string& file, bool create) {
  std::lock_guard<std::mutex> lock(registry_mu);
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if ((*it)->file != file) continue;
    registry.splice(registry.begin(), registry, it);
    return registry.front();
  }
  if (!create) return nullptr;
  auto entry = std::make_shared<FileCache>();
  entry->file = file;
  registry.push_front(entry);
  if (registry.size() > kMaxFiles) registry.pop_back();
  return entry;
}

std::optional<int64_t> data_version(Db& db) {
  Stmt st = db.prepare("PRAGMA data_version");
  if (!st.next()) return std::nullopt;
  return st.int64(0);
}

bool same_file(const FileCache& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino;
}

void drop_parts(FileCache& c) {
  c.sessions.reset();
  c.rows.reset();
  c.phrase_counts.reset();
  if (c.vectors) c.retired = std::move(c.vectors);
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
  c.watch = std::move(db);
  c.watch_id = next_watch_id++;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  return true;
}

bool table_exists(Db& db, const char* name) {
  Stmt st = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, name);
  return st.next();
}

struct SessionDraft {
  bool has_row = false;
  bool path_is_text = false;
  std::string project_path;
  int64_t first_row = 0, last_row = -1, turns = 0;
};

std::shared_ptr<const SnapshotSessions> build_sessions(Db& db) {
  std::unordered_map<std::string, SessionDraft> drafts;
  Stmt st = db.prepare("SELECT session_id, project_path FROM sessions");
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (st.column_type(0) != SQLITE_TEXT) continue;
    SessionDraft& d = drafts[st.text(0)];
    d.has_row = true;
    d.path_is_text = st.column_type(1) == SQLITE_TEXT;
    if (d.path_is_text) d.project_path = st.text(1);
  }
  if (rc != SQLITE_DONE) return nullptr;
  if (table_exists(db, "turn_spans")) {
    Stmt spans = db.prepare("SELECT session_id, first_row, last_row, turns FROM turn_spans");
    while ((rc = spans.step()) == SQLITE_ROW) {
      if (spans.column_type(0) != SQLITE_TEXT) continue;
      SessionDraft& d = drafts[spans.text(0)];
      d.first_row = spans.int64(1);
      d.last_row = spans.int64(2);
      d.turns = spans.int64(3);
    }
    if (rc != SQLITE_DONE) return nullptr;
  }
  auto out = std::make_shared<SnapshotSessions>();
  out->ids.reserve(drafts.size());
  for (const auto& [id, d] : drafts) out->ids.push_back(id);
  std::sort(out->ids.begin(), out->ids.end());
  size_t n = out->ids.size();
  out->has_row.resize(n);
  out->path_is_text.resize(n);
  out->project_path.resize(n);
  out->first_row.resize(n);
  out->turns.resize(n);
  out->index.reserve(n);
  for (size_t i = 0; i < n; i++) {
    SessionDraft& d = drafts[out->ids[i]];
    out->has_row[i] = d.has_row;
    out->path_is_text[i] = d.path_is_text;
    out->project_path[i] = std::move(d.project_path);
    // A span whose rows are not contiguous is kept as unusable (turns -1):
    // rows cannot then be placed by rowid.
    bool contiguous = d.turns <= 0 || d.last_row - d.first_row + 1 == d.turns;
    out->first_row[i] = d.first_row;
    out->turns[i] = contiguous ? std::max<int64_t>(d.turns, 0) : -1;
    out->index.emplace(out->ids[i], static_cast<uint32_t>(i));
  }
  return out;
}

// The sum of the varints of an FTS5 size record (SQLite's big-endian varint).
std::optional<int32_t> record_tokens(std::string_view blob) {
  int64_t sum = 0;
  size_t i = 0;
  while (i < blob.size()) {
    uint64_t v = 0;
    for (int k = 0;; k++) {
      if (i >= blob.size()) return std::nullopt;
      uint8_t c = static_cast<uint8_t>(blob[i++]);
      if (k == 8) {
        v = (v << 8) | c;
        break;
      }
      v = (v << 7) | (c & 0x7f);
      if (!(c & 0x80)) break;
    }
    sum += static_cast<int64_t>(static_cast<uint32_t>(v));
  }
  if (sum > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(sum);
}

std::shared_ptr<const SnapshotRows> build_rows(Db& db, const SnapshotSessions& sessions) {
  auto out = std::make_shared<SnapshotRows>();
  Stmt st = db.prepare("SELECT id, sz FROM messages_docsize ORDER BY id");
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    std::optional<int32_t> n;
    if (st.column_type(1) == SQLITE_BLOB) n = record_tokens(st.blob_view(1));
    out->rowids.push_back(st.int64(0));
    out->tokens.push_back(n ? *n : -1);
  }
  if (rc != SQLITE_DONE) return nullptr;

  // The spans are trusted when, taken together, they are exactly the stored
  // rows: contiguous, disjoint, as many as there are rows, and every row in
  // one. Any program writing turns without keeping the spans breaks that.
  struct Span {
    int64_t first, last;
    uint32_t session;
  };
  std::vector<Span> spans;
  bool trusted = table_exists(db, "turn_spans");
  int64_t total = 0;
  for (size_t i = 0; trusted && i < sessions.ids.size(); i++) {
    if (sessions.turns[i] < 0) trusted = false;
    if (sessions.turns[i] <= 0) continue;
    spans.push_back({sessions.first_row[i], sessions.first_row[i] + sessions.turns[i] - 1,
                     static_cast<uint32_t>(i)});
    total += sessions.turns[i];
  }
  trusted = trusted && total == static_cast<int64_t>(out->rowids.size());
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.first < b.first; });
  for (size_t k = 1; trusted && k < spans.size(); k++)
    if (spans[k].first <= spans[k - 1].last) trusted = false;
  if (trusted) {
    out->session.resize(out->rowids.size());
    size_t k = 0;
    for (size_t i = 0; trusted && i < out->rowids.size(); i++) {
      int64_t r = out->rowids[i];
      while (k < spans.size() && spans[k].last < r) k++;
      if (k == spans.size() || spans[k].first > r)
        trusted = false;
      else
        out->session[i] = spans[k].session;
    }
  }
  if (!trusted) out->session.clear();
  out->spans_trusted = trusted;
  return out;
}

// Room for `bytes`, asked for in large pages so that writing it once and
// scanning it on every search costs few page faults and TLB misses.
int8_t* allocate_block(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  size_t size = std::max(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
  void* p = std::aligned_alloc(kHuge, size);
  if (p) madvise(p, size, MADV_HUGEPAGE);
  return static_cast<int8_t*>(p);
}

std::shared_ptr<SnapshotVectors> build_vectors(Db& db, const SnapshotSessions& sessions,
                                               std::shared_ptr<SnapshotVectors> retired) {
  auto out = std::make_shared<SnapshotVectors>();
  Stmt count = db.prepare("SELECT count(*) FROM vectors");
  if (!count.next()) return nullptr;
  size_t capacity = static_cast<size_t>(std::max<int64_t>(count.int64(0), 1));
  // Fresh memory costs a page fault per page on first touch; the block of an
  // older version that no search uses any more is taken over instead.
  if (retired && retired.use_count() == 1 && retired->capacity >= capacity &&
      retired->capacity <= capacity + capacity / 2) {
    out->data = std::move(retired->data);
    out->capacity = retired->capacity;
  } else {
    out->data.reset(allocate_block(capacity * EMBED_DIMS));
    out->capacity = capacity;
  }
  retired.reset();
  if (!out->data) return nullptr;
  out->rows.reserve(capacity);
  Stmt st = db.prepare("SELECT session_id, ord, win, vec FROM vectors");
  std::string last_id;
  std::optional<uint32_t> last_session;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_INTEGER ||
        st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_BLOB)
      continue;
    // A conversation's rows mostly follow one another.
    std::string_view id = st.text_view(0);
    if (id != last_id) {
      last_id = id;
      last_session = sessions.find(id);
    }
    // Vectors of conversations without a `sessions` row are never searched.
    if (!last_session || !sessions.has_row[*last_session]) continue;
    size_t slot = out->rows.size();
    if (slot == out->capacity) return nullptr;  // cannot happen in one transaction
    std::string_view blob = st.blob_view(3);
    int8_t* to = out->data.get() + slot * EMBED_DIMS;
    size_t n = std::min(blob.size(), EMBED_DIMS);
    std::memcpy(to, blob.data(), n);
    std::memset(to + n, 0, EMBED_DIMS - n);
    out->rows.push_back({*last_session, static_cast<uint32_t>(slot), st.int64(1), st.int64(2)});
  }
  if (rc != SQLITE_DONE) return nullptr;
  // Rows come in rowid order; a stable sort keeps that order within a turn,
  // which decides between two windows of equal similarity. The vectors stay
  // where they are: a conversation's rows are mostly consecutive slots.
  std::stable_sort(out->rows.begin(), out->rows.end(),
                   [](const SnapshotVectors::Row& a, const SnapshotVectors::Row& b) {
                     if (a.session != b.session) return a.session < b.session;
                     return a.ord < b.ord;
                   });
  out->begin.assign(sessions.ids.size(), 0);
  out->end.assign(sessions.ids.size(), 0);
  for (size_t i = 0; i < out->rows.size();) {
    uint32_t s = out->rows[i].session;
    size_t j = i;
    while (j < out->rows.size() && out->rows[j].session == s) j++;
    out->begin[s] = static_cast<uint32_t>(i);
    out->end[s] = static_cast<uint32_t>(j);
    out->scan_order.push_back(s);
    i = j;
  }
  std::sort(out->scan_order.begin(), out->scan_order.end(), [&](uint32_t a, uint32_t b) {
    return out->rows[out->begin[a]].slot < out->rows[out->begin[b]].slot;
  });
  return out;
}

std::optional<std::string> file_of(Db& db) {
  const char* name = sqlite3_db_filename(db.get(), "main");
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

}  // namespace

void SnapshotVectors::Free::operator()(int8_t* p) const { std::free(p); }

std::optional<int64_t> PhraseCounts::find(std::string_view phrase) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = rows_.find(std::string(phrase));
  if (it == rows_.end()) return std::nullopt;
  return it->second;
}

void PhraseCounts::remember(std::string_view phrase, int64_t rows) {
  std::lock_guard<std::mutex> lock(mu_);
  rows_.emplace(std::string(phrase), rows);
}

std::optional<uint32_t> SnapshotSessions::find(std::string_view id) const {
  auto it = index.find(id);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> SnapshotRows::find(int64_t rowid) const {
  auto it = std::lower_bound(rowids.begin(), rowids.end(), rowid);
  if (it == rowids.end() || *it != rowid) return std::nullopt;
  return static_cast<size_t>(it - rowids.begin());
}

std::shared_ptr<const SearchSnapshot> search_snapshot(Db& db, SnapshotPart rows,
                                                      SnapshotPart vectors) {
  if (!db.valid() || !sqlite3_get_autocommit(db.get())) return nullptr;
  std::optional<std::string> file = file_of(db);
  if (!file) return nullptr;
  struct stat st;
  if (stat(file->c_str(), &st) != 0) return nullptr;
  std::shared_ptr<FileCache> cache = file_cache(*file, true);
  std::lock_guard<std::mutex> lock(cache->mu);
  if (!ensure_watch(*cache, st)) return nullptr;
  Db& watch = *cache->watch;
  if (!watch.exec("BEGIN")) return nullptr;
  // Read inside the transaction, the version is that of what it reads.
  std::optional<int64_t> version = data_version(watch);
  bool ok = version.has_value();
  if (ok && *version != cache->version) {
    drop_parts(*cache);
    cache->version = *version;
  }
  if (ok && !cache->sessions) ok = (cache->sessions = build_sessions(watch)) != nullptr;
  if (!cache->phrase_counts) cache->phrase_counts = std::make_shared<PhraseCounts>();
  bool reused = cache->requests++ > 0;
  auto build = [&](SnapshotPart p) {
    return p == SnapshotPart::BUILD || (p == SnapshotPart::ON_REUSE && reused);
  };
  if (ok && build(rows) && !cache->rows)
    ok = (cache->rows = build_rows(watch, *cache->sessions)) != nullptr;
  if (ok && build(vectors) && !cache->vectors)
    ok = (cache->vectors = build_vectors(watch, *cache->sessions, std::move(cache->retired))) !=
         nullptr;
  watch.exec("COMMIT");
  if (!ok) {
    drop_parts(*cache);
    cache->version = -1;
    return nullptr;
  }
  auto snap = std::make_shared<SearchSnapshot>();
  snap->reader = cache->watch_id;
  snap->version = cache->version;
  snap->sessions = cache->sessions;
  snap->phrase_counts = cache->phrase_counts;
  if (rows != SnapshotPart::NONE) snap->rows = cache->rows;
  if (vectors != SnapshotPart::NONE) snap->vectors = cache->vectors;
  snap->file = *file;
  return snap;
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

}  // namespace vorn
