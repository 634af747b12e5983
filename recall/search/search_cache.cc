#include "recall/search/search_cache.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "recall/search/row_cache.h"
#include "recall/search/vector_cache.h"

namespace vorn {

namespace {

constexpr size_t kMaxFiles = 2;
constexpr int kWatchBusyMs = 5000;
// Vectors added since the shared store was made are kept in this process's
// memory; past this many (or an eighth of the store) the store is made anew.
constexpr int64_t kTailVectors = 16384;

// What the snapshot has read of each table: the largest rowid, so that a
// snapshot grows by reading the rows above it.
struct Marks {
  int64_t file_id = 0;
  int64_t removals = -1;
  int64_t session_rowid = 0;
  int64_t span_rowid = 0;
  int64_t message_rowid = 0;
  int64_t message_rows = 0;  // rows of `messages`
};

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
  Marks marks;
  std::shared_ptr<SnapshotSessions> sessions;
  std::shared_ptr<SnapshotRows> rows;
  std::shared_ptr<SnapshotVectors> vectors;
  std::shared_ptr<PhraseCounts> phrase_counts;
  uint64_t requests = 0;
  // The most a refresh did since last_snapshot_refresh was asked.
  SnapshotRefresh refresh = SnapshotRefresh::NONE;
  bool writing_store = false;  // a thread is writing the shared vector store
  bool writing_rows = false;   // a thread is writing the shared row store
  // The parts were made anew from the index while their store was being
  // written: the store is written again when that write is done, so that
  // the last state read is the one the next process finds.
  bool store_again = false;
  bool rows_again = false;
  // A search found a piece of the mapped vector store damaged, or the file
  // cut or rewritten by another program.
  bool store_damaged = false;
  // That file, never mapped again (the path may hold a new one since).
  std::optional<StoreFile> damaged_file;
};

// Writers of shared vector stores still at work (see wait_for_store_writes).
std::mutex writers_mu;
std::condition_variable writers_done;
int writers = 0;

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
  c.vectors.reset();
  c.phrase_counts.reset();
  c.marks = Marks{};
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
      "'vectors_replaced', 'sessions_dropped', 'sessions_moved', 'turn_runs'))");
  if (probe.next()) {
    db->has_turn_spans = probe.int64(0) == 1;
    db->has_extension = db->has_turn_spans && probe.int64(1) == 9;
  }
  probe = Stmt();
  c.watch = std::move(db);
  c.watch_id = next_watch_id++;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  return true;
}

// The change counter; none without one.
std::optional<std::pair<int64_t, int64_t>> generation(Db& db) {
  if (!db.has_extension) return std::nullopt;
  Stmt st = db.prepare("SELECT file_id, removals FROM index_generation WHERE id = 1");
  if (!st.next()) return std::nullopt;
  return std::pair{st.int64(0), st.int64(1)};
}

int64_t max_rowid(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  return st.next() ? st.int64(0) : 0;
}

// The sum of the varints of an FTS5 size record (SQLite's big-endian varint),
// or with `first_only` the first of them.
std::optional<int64_t> record_varints(std::string_view blob, bool first_only) {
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
    if (first_only) return static_cast<int64_t>(v);
    sum += static_cast<int64_t>(static_cast<uint32_t>(v));
  }
  if (first_only) return std::nullopt;
  return sum;
}

std::optional<int32_t> record_tokens(std::string_view blob) {
  std::optional<int64_t> n = record_varints(blob, false);
  if (!n || *n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*n);
}

// The number of rows of `messages`, as FTS5 keeps it in its averages record.
std::optional<int64_t> message_row_count(Db& db) {
  Stmt st = db.prepare("SELECT block FROM messages_data WHERE id = 1");
  if (!st.next() || st.column_type(0) != SQLITE_BLOB) return std::nullopt;
  return record_varints(st.blob_view(0), true);
}

void set_span(SnapshotSessions& s, uint32_t i, int64_t first, int64_t last, int64_t turns) {
  // A span whose rows are not contiguous is unusable (turns -1) until its
  // runs are read and add up to it (check_runs).
  bool contiguous = turns <= 0 || last - first + 1 == turns;
  s.first_row[i] = first;
  s.last_row[i] = last;
  s.turns[i] = contiguous ? std::max<int64_t>(turns, 0) : -1;
  s.runs[i].clear();
  if (!contiguous) s.runs[i].emplace_back(first, -turns);  // the span, until runs are read
  s.has_span[i] = 1;
}

// Runs read for conversation i replace what set_span left; the span becomes
// usable when they add up to it.
void check_runs(SnapshotSessions& s, uint32_t i, SnapshotSessions::Runs runs) {
  if (s.runs[i].size() != 1 || s.runs[i][0].second >= 0) return;  // no span awaiting runs
  int64_t turns = -s.runs[i][0].second;
  int64_t rows = 0;
  bool ok = !runs.empty() && runs.front().first == s.first_row[i] &&
            runs.back().second == s.last_row[i];
  for (size_t k = 0; ok && k < runs.size(); k++) {
    ok = runs[k].second >= runs[k].first && (k == 0 || runs[k].first > runs[k - 1].second);
    rows += runs[k].second - runs[k].first + 1;
  }
  if (!ok || rows != turns) return;
  s.runs[i] = std::move(runs);
  s.turns[i] = turns;
}

// Reads the runs of the conversations whose spans await them (all of them,
// or only `only`).
bool read_runs(Db& db, SnapshotSessions& s, const std::vector<uint32_t>* only) {
  auto awaiting = [&](uint32_t i) { return s.runs[i].size() == 1 && s.runs[i][0].second < 0; };
  if (!db.has_extension) return true;
  if (only) {
    Stmt st = db.prepare(
        "SELECT first_row, last_row FROM turn_runs WHERE session_id = ?1 ORDER BY first_row");
    for (uint32_t i : *only) {
      if (!awaiting(i)) continue;
      st.reset();
      st.bind(1, s.ids[i]);
      SnapshotSessions::Runs runs;
      int rc;
      while ((rc = st.step()) == SQLITE_ROW) runs.emplace_back(st.int64(0), st.int64(1));
      if (rc != SQLITE_DONE) return false;
      check_runs(s, i, std::move(runs));
    }
    return true;
  }
  Stmt st = db.prepare(
      "SELECT session_id, first_row, last_row FROM turn_runs ORDER BY session_id, first_row");
  int rc;
  std::optional<uint32_t> current;
  SnapshotSessions::Runs runs;
  auto flush = [&] {
    if (current && awaiting(*current)) check_runs(s, *current, std::move(runs));
    runs.clear();
  };
  while ((rc = st.step()) == SQLITE_ROW) {
    if (st.column_type(0) != SQLITE_TEXT) continue;
    std::optional<uint32_t> i = s.find(st.text_view(0));
    if (i != current) {
      flush();
      current = i;
    }
    runs.emplace_back(st.int64(1), st.int64(2));
  }
  flush();
  return rc == SQLITE_DONE;
}

// Reads `sessions` rows above marks.session_rowid into the list. False when
// one of them says something the list already says otherwise (a row written
// over with INSERT OR REPLACE): the list must then be made anew.
bool read_session_rows(Db& db, SnapshotSessions& s, Marks& marks, bool fresh) {
  Stmt st = db.prepare(
      "SELECT rowid, session_id, project_path FROM sessions WHERE rowid > ?1 ORDER BY rowid");
  st.bind(1, marks.session_rowid);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    marks.session_rowid = std::max(marks.session_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT) continue;
    uint32_t i = s.find_or_add(st.text_view(1));
    bool text = st.column_type(2) == SQLITE_TEXT;
    std::string path = text ? st.text(2) : std::string();
    if (s.has_row[i]) {
      if (!fresh && (s.path_is_text[i] != text || s.project_path[i] != path)) return false;
      if (!fresh) continue;
    }
    s.has_row[i] = 1;
    s.path_is_text[i] = text;
    s.project_path[i] = std::move(path);
  }
  return rc == SQLITE_DONE;
}

// Reads the spans. Made fresh, every one; brought up to date, every one again
// (a span that grew is written over in place, so its rowid says nothing),
// and false when one changed other than by growing: turns added after its
// last, its first and every earlier turn kept.
bool read_spans(Db& db, SnapshotSessions& s, Marks& marks, bool fresh) {
  if (!db.has_turn_spans) return true;
  Stmt st = db.prepare("SELECT rowid, session_id, first_row, last_row, turns FROM turn_spans");
  int rc;
  std::vector<uint32_t> grown;
  while ((rc = st.step()) == SQLITE_ROW) {
    marks.span_rowid = std::max(marks.span_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT) continue;
    uint32_t i = s.find_or_add(st.text_view(1));
    int64_t first = st.int64(2), last = st.int64(3), turns = st.int64(4);
    if (s.has_span[i] && !fresh) {
      bool usable = s.turns[i] >= 0;
      int64_t had = usable ? s.turns[i] : -s.runs[i][0].second;
      if (first == s.first_row[i] && last == s.last_row[i] && turns == had) continue;
      if (had > 0 && (first != s.first_row[i] || turns < had || last < s.last_row[i]))
        return false;
    }
    set_span(s, i, first, last, turns);
    grown.push_back(i);
  }
  if (rc != SQLITE_DONE) return false;
  return read_runs(db, s, fresh ? nullptr : &grown);
}

std::shared_ptr<SnapshotSessions> build_sessions(Db& db, Marks& marks) {
  auto out = std::make_shared<SnapshotSessions>();
  if (!read_session_rows(db, *out, marks, true) || !read_spans(db, *out, marks, true))
    return nullptr;
  return out;
}

// Places rows [from, end) of `rows` in their conversations by the parts of
// the conversations' runs at or above `first_new` (the rows added since the
// rows before `from` were placed). False when they do not cover exactly those
// rows.
bool place_rows(SnapshotRows& rows, size_t from, const SnapshotSessions& sessions,
                int64_t first_new) {
  struct Piece {
    int64_t first, last;
    uint32_t session;
  };
  std::vector<Piece> pieces;
  int64_t total = 0;
  auto add = [&](int64_t a, int64_t b, uint32_t i) {
    a = std::max(a, first_new);
    if (b < a) return;
    pieces.push_back({a, b, i});
    total += b - a + 1;
  };
  for (size_t i = 0; i < sessions.ids.size(); i++) {
    if (sessions.turns[i] < 0) return false;
    if (sessions.turns[i] == 0) continue;
    if (sessions.runs[i].empty())
      add(sessions.first_row[i], sessions.first_row[i] + sessions.turns[i] - 1,
          static_cast<uint32_t>(i));
    for (const auto& [a, b] : sessions.runs[i]) add(a, b, static_cast<uint32_t>(i));
  }
  if (total != static_cast<int64_t>(rows.rowids.size() - from)) return false;
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.first < b.first; });
  for (size_t k = 1; k < pieces.size(); k++)
    if (pieces[k].first <= pieces[k - 1].last) return false;
  rows.session.resize(rows.rowids.size());
  size_t k = 0;
  for (size_t i = from; i < rows.rowids.size(); i++) {
    int64_t r = rows.rowids[i];
    while (k < pieces.size() && pieces[k].last < r) k++;
    if (k == pieces.size() || pieces[k].first > r) return false;
    rows.session[i] = pieces[k].session;
  }
  return true;
}

// Appends the rows of `messages` above marks.message_rowid.
bool read_message_rows(Db& db, SnapshotRows& out, Marks& marks) {
  Stmt st = db.prepare("SELECT id, sz FROM messages_docsize WHERE id > ?1 ORDER BY id");
  st.bind(1, marks.message_rowid);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    std::optional<int32_t> n;
    if (st.column_type(1) == SQLITE_BLOB) n = record_tokens(st.blob_view(1));
    out.rowids.push_back(st.int64(0));
    out.tokens.push_back(n ? *n : -1);
    marks.message_rowid = std::max(marks.message_rowid, st.int64(0));
  }
  return rc == SQLITE_DONE;
}

std::shared_ptr<SnapshotRows> build_rows(Db& db, const SnapshotSessions& sessions, Marks& marks) {
  auto out = std::make_shared<SnapshotRows>();
  marks.message_rowid = 0;
  if (!read_message_rows(db, *out, marks)) return nullptr;
  marks.message_rows = static_cast<int64_t>(out->rowids.size());
  // The spans are trusted when, taken together, they are exactly the stored
  // rows: contiguous, disjoint, as many as there are rows, and every row in
  // one. Any program writing turns without keeping the spans breaks that.
  out->spans_trusted = db.has_turn_spans && place_rows(*out, 0, sessions, INT64_MIN);
  if (!out->spans_trusted) out->session.clear();
  return out;
}

// The vectors: the shared store when a usable one exists, else read from the
// index (and then written to the store by a helper thread); plus what was
// added after the store was made.
void add_tail(SnapshotVectors& v, SnapshotSessions& sessions, Db& db, bool& ok);

std::shared_ptr<SnapshotVectors> attach_base(std::shared_ptr<const VectorBase> base,
                                             SnapshotSessions& sessions) {
  auto out = std::make_shared<SnapshotVectors>();
  out->base = base;
  out->base_run = base->run;
  out->last_rowid = base->stamp.last_rowid;
  out->base_sessions.reserve(base->ids.size());
  for (std::string_view id : base->ids) out->base_sessions.push_back(sessions.find_or_add(id));
  return out;
}

// The store's pieces are checked as searches read them (and all of them by a
// server's warm-up), not here: a process that searches one project reads
// little of it. The file found damaged is passed over; the path may hold a
// new one since (made by another process).
std::shared_ptr<SnapshotVectors> build_vectors(FileCache& c, Db& db, SnapshotSessions& sessions,
                                               bool& store_stale) {
  store_stale = false;
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  std::shared_ptr<const VectorBase> base;
  std::string path = vector_cache_path(c.file);
  if (gen) {
    int64_t now = max_rowid(db, "SELECT max(rowid) FROM vectors");
    base = open_vector_cache(path, gen->first, gen->second, now, VectorCheck::LIST);
    // A store far behind the index is made anew rather than topped up.
    if (base &&
        (now - base->stamp.last_rowid >
             std::max<int64_t>(kTailVectors, static_cast<int64_t>(base->run.rows.size()) / 8) ||
         base->store->file() == c.damaged_file))
      base.reset();
  }
  if (!base) {
    VectorStamp stamp;
    if (gen) stamp = {gen->first, gen->second, 0};
    base = read_vector_base(db, stamp);
    if (!base) return nullptr;
    store_stale = gen.has_value();
  }
  std::shared_ptr<SnapshotVectors> out = attach_base(std::move(base), sessions);
  bool ok = true;
  add_tail(*out, sessions, db, ok);
  return ok ? out : nullptr;
}

// Reads the vectors above v.last_rowid into the tail. A turn that already has
// vectors in the snapshot cannot gain more without a removal having been
// counted; `ok` goes false when one does (the snapshot is then made anew).
void add_tail(SnapshotVectors& v, SnapshotSessions& sessions, Db& db, bool& ok) {
  Stmt st = db.prepare(
      "SELECT rowid, session_id, ord, win, vec FROM vectors WHERE rowid > ?1 ORDER BY rowid");
  st.bind(1, v.last_rowid);
  struct Added {
    uint32_t session;
    int64_t ord, win;
    size_t at;
  };
  std::vector<Added> added;
  std::vector<int8_t> data;
  int rc;
  std::string last_id;
  uint32_t last_session = 0;
  while ((rc = st.step()) == SQLITE_ROW) {
    v.last_rowid = std::max(v.last_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT || st.column_type(2) != SQLITE_INTEGER ||
        st.column_type(3) != SQLITE_INTEGER || st.column_type(4) != SQLITE_BLOB)
      continue;
    std::string_view id = st.text_view(1);
    if (added.empty() || id != last_id) {
      last_id = id;
      last_session = sessions.find_or_add(last_id);
    }
    std::string_view blob = st.blob_view(4);
    size_t at = data.size();
    data.resize(at + EMBED_DIMS, 0);
    std::memcpy(data.data() + at, blob.data(), std::min(blob.size(), EMBED_DIMS));
    added.push_back({last_session, st.int64(2), st.int64(3), at});
  }
  if (rc != SQLITE_DONE) {
    ok = false;
    return;
  }
  if (added.empty()) return;
  // The conversations already in the snapshot must not have these turns.
  std::vector<uint32_t> base_of(sessions.ids.size(), UINT32_MAX);
  for (size_t k = 0; k < v.base_run.ranges.size(); k++)
    base_of[v.base_sessions[v.base_run.ranges[k].session]] = static_cast<uint32_t>(k);
  auto has_turn = [](const VectorRun& run, const VectorRun::Range& r, int64_t ord) {
    auto first = run.rows.begin() + r.begin, last = run.rows.begin() + r.end;
    auto it = std::lower_bound(first, last, ord,
                               [](const VectorRow& row, int64_t o) { return row.ord < o; });
    return it != last && it->ord == ord;
  };
  std::vector<uint32_t> tail_of(sessions.ids.size(), UINT32_MAX);
  for (size_t k = 0; k < v.tail_ranges.size(); k++)
    tail_of[v.tail_ranges[k].session] = static_cast<uint32_t>(k);
  VectorRun tail = v.tail_run();
  bool known = false;
  auto look = [&] {
    for (const Added& a : added) {
      if ((base_of[a.session] != UINT32_MAX &&
           has_turn(v.base_run, v.base_run.ranges[base_of[a.session]], a.ord)) ||
          (tail_of[a.session] != UINT32_MAX &&
           has_turn(tail, tail.ranges[tail_of[a.session]], a.ord))) {
        known = true;
        return;
      }
    }
  };
  // The base's rows may lie in a mapped store, which another program may
  // have cut: such a store is not read, and the snapshot is made anew.
  const SharedStore* store = v.base ? v.base->store.get() : nullptr;
  if (store ? !store->intact() || !store->guarded(look) : (look(), false)) {
    ok = false;
    return;
  }
  if (known) {
    ok = false;
    return;
  }
  // Laid out as the base is: by conversation, then turn, then as read.
  std::vector<VectorRow> rows(v.tail_rows);
  std::vector<size_t> at;
  at.reserve(rows.size() + added.size());
  for (size_t i = 0; i < rows.size(); i++) at.push_back(i * EMBED_DIMS);
  for (const Added& a : added) {
    rows.push_back({a.session, 0, a.ord, a.win});
    at.push_back(v.tail_data.size() + a.at);
  }
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
  // The tail's conversations keep their order; new ones follow in the order
  // first read.
  std::vector<uint32_t> rank(sessions.ids.size(), UINT32_MAX);
  uint32_t next_rank = 0;
  for (const VectorRow& r : rows)
    if (rank[r.session] == UINT32_MAX) rank[r.session] = next_rank++;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (rows[a].session != rows[b].session) return rank[rows[a].session] < rank[rows[b].session];
    return rows[a].ord < rows[b].ord;
  });
  std::vector<int8_t> old = std::move(v.tail_data);
  std::vector<int8_t> new_data(rows.size() * EMBED_DIMS);
  std::vector<VectorRow> new_rows;
  std::vector<VectorRun::Range> ranges;
  new_rows.reserve(rows.size());
  for (size_t i = 0; i < order.size(); i++) {
    size_t from = at[order[i]];
    const int8_t* src = from < old.size() ? old.data() + from : data.data() + (from - old.size());
    std::memcpy(new_data.data() + i * EMBED_DIMS, src, EMBED_DIMS);
    const VectorRow& r = rows[order[i]];
    new_rows.push_back(r);
    if (ranges.empty() || ranges.back().session != r.session)
      ranges.push_back({r.session, static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
    ranges.back().end = static_cast<uint32_t>(i + 1);
  }
  v.tail_rows = std::move(new_rows);
  v.tail_data = std::move(new_data);
  v.tail_ranges = std::move(ranges);
}

std::optional<std::string> file_of(Db& db) {
  const char* name = sqlite3_db_filename(db.get(), "main");
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

// Whether a part is held by nothing but the cache (no search is using it), so
// that it may be changed in place.
template <typename T>
bool unshared(const std::shared_ptr<T>& p) {
  if (p.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

// Brings the parts up to date with what was added since they were read, on
// the watching connection inside its read transaction. False when the index
// changed in another way (or a read failed): the parts must be made anew.
bool grow(FileCache& c, Db& db) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen || gen->first != c.marks.file_id || gen->second != c.marks.removals) return false;
  // Parts still in use by a search are copied, the others changed in place.
  if (!unshared(c.sessions)) c.sessions = std::make_shared<SnapshotSessions>(*c.sessions);
  if (c.rows && !unshared(c.rows)) c.rows = std::make_shared<SnapshotRows>(*c.rows);
  if (c.vectors && !unshared(c.vectors)) c.vectors = std::make_shared<SnapshotVectors>(*c.vectors);
  SnapshotSessions& s = *c.sessions;
  Marks marks = c.marks;
  // A span changes only with its conversation's turns: turns appended (new
  // rows of `messages`, the span written over in place) or rewritten (a
  // removal, counted). With no turn added and no span written since they
  // were read, the spans are as they were, and reading every one of them
  // again (a fifth of a new process's first search at a million turns) is
  // left out.
  bool turns_added =
      !c.rows || max_rowid(db, "SELECT max(id) FROM messages_docsize") != marks.message_rowid;
  bool spans_written = max_rowid(db, "SELECT max(rowid) FROM turn_spans") != marks.span_rowid;
  if (!read_session_rows(db, s, marks, false) ||
      ((turns_added || spans_written) && !read_spans(db, s, marks, false)))
    return false;
  if (c.rows) {
    SnapshotRows& rows = *c.rows;
    size_t before = rows.rowids.size();
    int64_t first_new = marks.message_rowid + 1;
    if (!read_message_rows(db, rows, marks)) return false;
    // Rows taken away without the counter (by a program that does not keep
    // it) show in FTS5's own count of rows.
    std::optional<int64_t> count = message_row_count(db);
    int64_t added = static_cast<int64_t>(rows.rowids.size() - before);
    if (!count || *count != marks.message_rows + added) return false;
    marks.message_rows = *count;
    if (rows.spans_trusted && added > 0) {
      rows.spans_trusted = place_rows(rows, before, s, first_new);
      if (!rows.spans_trusted) rows.session.clear();
    }
  }
  if (c.vectors) {
    bool ok = true;
    add_tail(*c.vectors, s, db, ok);
    if (!ok) return false;
    const SnapshotVectors& v = *c.vectors;
    if (static_cast<int64_t>(v.tail_rows.size()) >
        std::max<int64_t>(kTailVectors, static_cast<int64_t>(v.base_run.rows.size()) / 8))
      return false;
  }
  c.marks = marks;
  return true;
}

// Writes the shared vector store of the snapshot's base, and then has the
// snapshot use the mapped file instead of its own copy.
// Runs `work` on a thread of its own, counted among the writers that
// wait_for_store_writes waits for; false when no thread could be started.
template <typename Work>
bool start_writer(Work work) {
  {
    std::lock_guard<std::mutex> lock(writers_mu);
    writers++;
  }
  auto finished = [] {
    std::lock_guard<std::mutex> lock(writers_mu);
    writers--;
    writers_done.notify_all();
  };
  try {
    std::thread([work = std::move(work), finished]() mutable {
      struct Done {
        decltype(finished) f;
        ~Done() { f(); }
      } done{finished};
      work();
    }).detach();
  } catch (const std::system_error&) {
    finished();
    return false;
  }
  return true;
}

void write_store_later(const std::shared_ptr<FileCache>& c,
                       std::shared_ptr<const VectorBase> base) {
  c->writing_store = true;
  auto work = [c, base] {
    std::string path = vector_cache_path(c->file);
    bool written = write_vector_cache(path, *base);
    std::shared_ptr<const VectorBase> mapped;
    if (written)
      mapped = open_vector_cache(path, base->stamp.file_id, base->stamp.removals,
                                 base->stamp.last_rowid);
    std::lock_guard<std::mutex> lock(c->mu);
    c->writing_store = false;
    if (std::exchange(c->store_again, false) && c->vectors && c->vectors->base != base &&
        !c->vectors->base->mapped) {
      write_store_later(c, c->vectors->base);
      return;
    }
    if (!mapped || !c->vectors || c->vectors->base != base) return;
    // The file holds the same rows in the same order: the conversations
    // line up one for one.
    if (mapped->run.rows.size() != base->run.rows.size() || mapped->ids.size() != base->ids.size())
      return;
    auto swapped = std::make_shared<SnapshotVectors>(*c->vectors);
    swapped->base = mapped;
    swapped->base_run = mapped->run;
    c->vectors = std::move(swapped);
  };
  if (!start_writer(std::move(work))) c->writing_store = false;
}

// Writes the shared row store of the snapshot's conversations and rows, as
// `marks` says they were read. The parts are held, so a snapshot growing
// meanwhile copies them rather than changing them under the writer.
void write_rows_later(const std::shared_ptr<FileCache>& c, Marks marks) {
  if (!c->rows || marks.removals < 0) return;
  if (c->writing_rows) {
    c->rows_again = true;
    return;
  }
  c->writing_rows = true;
  std::shared_ptr<const SnapshotSessions> sessions = c->sessions;
  std::shared_ptr<const SnapshotRows> rows = c->rows;
  auto work = [c, sessions, rows, marks] {
    RowStamp stamp{marks.file_id,    marks.removals,      marks.session_rowid,
                   marks.span_rowid, marks.message_rowid, marks.message_rows};
    write_row_cache(row_cache_path(c->file), stamp, *sessions, *rows);
    std::lock_guard<std::mutex> lock(c->mu);
    c->writing_rows = false;
    // The parts and marks now are of one state (growth since included).
    if (std::exchange(c->rows_again, false)) write_rows_later(c, c->marks);
  };
  if (!start_writer(std::move(work))) c->writing_rows = false;
}

// The conversations and rows from the shared row store, brought up to date
// with what was added since it was made; false (nothing kept) when there is
// no usable store or it cannot be brought up to date. `behind` says how many
// turns it lacked.
bool load_row_store(FileCache& c, Db& db, int64_t& behind) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return false;
  std::optional<RowBase> base = open_row_cache(row_cache_path(c.file), gen->first, gen->second);
  if (!base) return false;
  const RowStamp& s = base->stamp;
  // A store made from a later state of the file than this one (the file put
  // back from a copy) is never used.
  if (max_rowid(db, "SELECT max(rowid) FROM sessions") < s.session_rowid ||
      max_rowid(db, "SELECT max(rowid) FROM turn_spans") < s.span_rowid ||
      max_rowid(db, "SELECT max(id) FROM messages_docsize") < s.message_rowid)
    return false;
  c.sessions = std::move(base->sessions);
  c.rows = std::move(base->rows);
  c.marks = Marks{s.file_id, s.removals, s.session_rowid, s.span_rowid, s.message_rowid,
                  s.message_rows};
  if (!grow(c, db)) {
    drop_parts(c);
    return false;
  }
  behind = c.marks.message_rows - s.message_rows;
  return true;
}

std::atomic<bool> single_search{false};

// Whether the shared vector store fits the index closely enough to be used
// without a snapshot (as build_vectors would use it).
bool store_usable(FileCache& c, Db& db) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen) return false;
  int64_t now = max_rowid(db, "SELECT max(rowid) FROM vectors");
  std::shared_ptr<const VectorBase> base =
      open_vector_cache(vector_cache_path(c.file), gen->first, gen->second, now, VectorCheck::LIST);
  return base && now - base->stamp.last_rowid <=
                     std::max<int64_t>(kTailVectors, static_cast<int64_t>(base->run.rows.size()) / 8);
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
  bool reused = cache->requests++ > 0;
  auto build = [&](SnapshotPart p) {
    return p == SnapshotPart::BUILD || (p == SnapshotPart::ON_REUSE && reused) ||
           (p == SnapshotPart::FROM_STORE && store_usable(*cache, watch));
  };
  bool store_stale = false;
  if (cache->store_damaged) cache->vectors.reset();
  if (ok && !cache->vectors && build(vectors)) {
    // New conversations met among the vectors are added to the list, which
    // must then be a copy when a search holds it.
    if (!unshared(cache->sessions))
      cache->sessions = std::make_shared<SnapshotSessions>(*cache->sessions);
    cache->store_damaged = false;
    cache->vectors = build_vectors(*cache, watch, *cache->sessions, store_stale);
    ok = cache->vectors != nullptr;
  }
  if (ok && !cache->rows && build(rows)) {
    ok = (cache->rows = build_rows(watch, *cache->sessions, cache->marks)) != nullptr;
    rows_read = ok;
  }
  watch.exec("COMMIT");
  if (!ok) {
    drop_parts(*cache);
    cache->version = -1;
    return nullptr;
  }
  if (store_stale) {
    if (!cache->writing_store) write_store_later(cache, cache->vectors->base);
    else cache->store_again = true;
  }
  if (rows_read) write_rows_later(cache, cache->marks);
  auto snap = std::make_shared<SearchSnapshot>();
  snap->reader = cache->watch_id;
  snap->version = cache->version;
  snap->sessions = cache->sessions;
  snap->phrase_counts = cache->phrase_counts;
  if (rows != SnapshotPart::NONE) snap->rows = cache->rows;
  if (vectors != SnapshotPart::NONE) snap->vectors = cache->vectors;
  snap->file = file;
  return snap;
}

}  // namespace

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

uint32_t SnapshotSessions::find_or_add(std::string_view id) {
  if (std::optional<uint32_t> i = find(id)) return *i;
  uint32_t i = static_cast<uint32_t>(ids.size());
  ids.emplace_back(id);
  has_row.push_back(0);
  path_is_text.push_back(0);
  project_path.emplace_back();
  first_row.push_back(0);
  last_row.push_back(0);
  turns.push_back(0);
  has_span.push_back(0);
  runs.emplace_back();
  index.emplace(ids.back(), i);
  return i;
}

std::optional<int64_t> SnapshotSessions::rowid_at(uint32_t s, int64_t ord) const {
  if (s >= ids.size() || ord < 0 || ord >= turns[s]) return std::nullopt;
  if (runs[s].empty()) return first_row[s] + ord;
  for (const auto& [a, b] : runs[s]) {
    if (ord <= b - a) return a + ord;
    ord -= b - a + 1;
  }
  return std::nullopt;
}

std::optional<int64_t> SnapshotSessions::ord_of(uint32_t s, int64_t rowid) const {
  if (s >= ids.size() || turns[s] <= 0) return std::nullopt;
  if (runs[s].empty()) {
    int64_t ord = rowid - first_row[s];
    if (ord < 0 || ord >= turns[s]) return std::nullopt;
    return ord;
  }
  int64_t before = 0;
  for (const auto& [a, b] : runs[s]) {
    if (rowid < a) return std::nullopt;
    if (rowid <= b) return before + (rowid - a);
    before += b - a + 1;
  }
  return std::nullopt;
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
  return snapshot_of(file_cache(*file, true), *file, rows, vectors);
}

bool prepare_search_snapshot(const std::string& index_file, SnapshotPart vectors) {
  std::shared_ptr<FileCache> cache = file_cache(index_file, true);
  auto make = [&] { return snapshot_of(cache, index_file, SnapshotPart::BUILD, vectors); };
  std::shared_ptr<const SearchSnapshot> made = make();
  if (!made) return false;
  // Ahead of the first search, every piece of the mapped store is checked
  // (on a few threads), which also brings its pages into this process:
  // under a hypervisor that shadows the page tables a page's first read in
  // a process traps, which made the first scan several times slower than
  // the next.
  if (made->vectors && made->vectors->base && made->vectors->base->store &&
      !made->vectors->base->store->verify_all(
          std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency())))) {
    store_found_damaged(*made);
    made = make();
  }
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

bool wait_for_store_writes(std::chrono::milliseconds at_most) {
  std::unique_lock<std::mutex> lock(writers_mu);
  return writers_done.wait_for(lock, at_most, [] { return writers == 0; });
}

SnapshotRefresh last_snapshot_refresh(const std::string& index_file) {
  std::shared_ptr<FileCache> cache = file_cache(index_file, false);
  if (!cache) return SnapshotRefresh::NONE;
  std::lock_guard<std::mutex> lock(cache->mu);
  return std::exchange(cache->refresh, SnapshotRefresh::NONE);
}

}  // namespace vorn
