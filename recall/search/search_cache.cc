#include "recall/search/search_cache.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "index/removals.h"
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
  std::shared_ptr<PhraseBlocks> phrase_blocks;
  uint64_t epoch = 0;
  std::shared_ptr<const std::vector<uint64_t>> block_changed;
  int64_t block_rows = PHRASE_BLOCK_ROWS;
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
  // Every vector read from the table (tests: snapshot_table_reads).
  uint64_t table_reads = 0;
  // Rows read by the last bringing up to date (added, or read again).
  int64_t rows_read = 0;
  // Conversations whose turns were taken out and read again (tests:
  // snapshot_conversations_reread).
  uint64_t conversations_reread = 0;
};

// Writers of shared vector stores still at work (see wait_for_store_writes).
std::mutex writers_mu;
std::condition_variable writers_done;
int writers = 0;

std::mutex registry_mu;
std::list<std::shared_ptr<FileCache>> registry;  // most recently used first
std::atomic<uint64_t> next_watch_id{1};

std::atomic<int64_t> block_rows_setting{PHRASE_BLOCK_ROWS};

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
  entry->block_rows = block_rows_setting.load();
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
  c.phrase_blocks.reset();
  c.block_changed.reset();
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

// The change counter; none without one.
std::optional<std::pair<int64_t, int64_t>> generation(Db& db) {
  std::optional<IndexGeneration> g = index_generation(db);
  if (!g) return std::nullopt;
  return std::pair{g->file_id, g->removals};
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

// Reads `sessions` rows above marks.session_rowid into the list. A row written
// over with INSERT OR REPLACE (deleted and inserted, above the mark) replaces
// what the list says of its conversation.
bool read_session_rows(Db& db, SnapshotSessions& s, Marks& marks) {
  Stmt st = db.prepare(
      "SELECT rowid, session_id, project_path FROM sessions WHERE rowid > ?1 ORDER BY rowid");
  st.bind(1, marks.session_rowid);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    marks.session_rowid = std::max(marks.session_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT) continue;
    uint32_t i = s.find_or_add(st.text_view(1));
    bool text = st.column_type(2) == SQLITE_TEXT;
    s.has_row[i] = 1;
    s.path_is_text[i] = text;
    s.project_path[i] = text ? st.text(2) : std::string();
  }
  return rc == SQLITE_DONE;
}

// Reads the rows of the conversations `changed` again (a conversation whose
// row was deleted has none), then checks that the list has as many rows as
// the table: a row inserted where a deleted one was (a rowid used again, below
// the mark) is otherwise not seen, and the whole table is read instead.
bool reread_session_rows(Db& db, SnapshotSessions& s, Marks& marks,
                         const std::vector<uint32_t>& changed) {
  Stmt st = db.prepare("SELECT project_path FROM sessions WHERE session_id = ?1");
  for (uint32_t i : changed) {
    st.reset();
    st.bind(1, s.ids[i]);
    int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    bool found = rc == SQLITE_ROW;
    bool text = found && st.column_type(0) == SQLITE_TEXT;
    s.has_row[i] = found;
    s.path_is_text[i] = text;
    s.project_path[i] = text ? st.text(0) : std::string();
  }
  int64_t held = 0;
  for (uint8_t h : s.has_row) held += h;
  Stmt count = db.prepare("SELECT count(*) FROM sessions");
  if (!count.next()) return false;
  if (count.int64(0) == held) return true;
  for (size_t i = 0; i < s.ids.size(); i++) {
    s.has_row[i] = 0;
    s.path_is_text[i] = 0;
    s.project_path[i].clear();
  }
  marks.session_rowid = 0;
  return read_session_rows(db, s, marks);
}

// A conversation whose span changed while the snapshot was brought up to
// date: the rows it gained are those of its span above `after` (all of them
// for a conversation new to the spans, or read again whole).
struct SpanChange {
  uint32_t session = 0;
  int64_t after = INT64_MIN;
};

// Reads the spans. Made fresh, every one; brought up to date, every one again
// (a span that grew is written over in place, so its rowid says nothing),
// and false when one changed other than by growing: turns added after its
// last, its first and every earlier turn kept. (A conversation whose span was
// rewritten is taken out of the list by the caller first, and read as new.)
bool read_spans(Db& db, SnapshotSessions& s, Marks& marks, bool fresh,
                std::vector<SpanChange>* changes = nullptr) {
  if (!db.has_turn_spans) return true;
  Stmt st = db.prepare("SELECT rowid, session_id, first_row, last_row, turns FROM turn_spans");
  int rc;
  std::vector<uint32_t> grown;
  while ((rc = st.step()) == SQLITE_ROW) {
    marks.span_rowid = std::max(marks.span_rowid, st.int64(0));
    if (st.column_type(1) != SQLITE_TEXT) continue;
    uint32_t i = s.find_or_add(st.text_view(1));
    int64_t first = st.int64(2), last = st.int64(3), turns = st.int64(4);
    SpanChange change{i, INT64_MIN};
    if (s.has_span[i] && !fresh) {
      bool usable = s.turns[i] >= 0;
      int64_t had = usable ? s.turns[i] : -s.runs[i][0].second;
      if (first == s.first_row[i] && last == s.last_row[i] && turns == had) continue;
      if (had > 0 && (first != s.first_row[i] || turns < had || last < s.last_row[i]))
        return false;
      if (had > 0) change.after = s.last_row[i];
    }
    set_span(s, i, first, last, turns);
    grown.push_back(i);
    if (changes) changes->push_back(change);
  }
  if (rc != SQLITE_DONE) return false;
  return read_runs(db, s, fresh ? nullptr : &grown);
}

// Takes a conversation's span out of the list, as if it had none.
void forget_span(SnapshotSessions& s, uint32_t i) {
  s.first_row[i] = 0;
  s.last_row[i] = 0;
  s.turns[i] = 0;
  s.has_span[i] = 0;
  s.runs[i].clear();
}

std::shared_ptr<SnapshotSessions> build_sessions(Db& db, Marks& marks) {
  auto out = std::make_shared<SnapshotSessions>();
  if (!read_session_rows(db, *out, marks) || !read_spans(db, *out, marks, true))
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

// Calls f(first, last) for each rowid run of conversation i's turns as its
// span (and runs) say; nothing when it has none or they are unusable.
template <typename F>
void for_each_run(const SnapshotSessions& s, uint32_t i, F f) {
  if (s.turns[i] <= 0) return;
  if (s.runs[i].empty()) {
    f(s.first_row[i], s.first_row[i] + s.turns[i] - 1);
    return;
  }
  for (const auto& [a, b] : s.runs[i]) f(a, b);
}

// Brings the rows up to date: takes out those of the conversations read
// again (`dropped`, marked in `is_dropped`), reads what was added above the
// mark and what the spans that changed gained at or below it (rowids used
// again after the rows holding the largest ones were deleted), and places
// them. False when the rows cannot be brought up to date (they must be read
// anew): rows of dropped conversations that the spans cannot find, or a
// number of rows that is not the table's.
bool grow_rows(Db& db, SnapshotRows& rows, const SnapshotSessions& s, Marks& marks,
               const std::vector<uint32_t>& dropped, const std::vector<uint8_t>& is_dropped,
               const std::vector<SpanChange>& span_changes, int64_t& read,
               std::vector<int64_t>& touched, int64_t block_rows) {
  auto touch = [&](int64_t rowid) {
    int64_t block = rowid / block_rows;
    if (touched.empty() || touched.back() != block) touched.push_back(block);
  };
  if (!dropped.empty()) {
    if (!rows.spans_trusted) return false;
    size_t w = 0;
    for (size_t i = 0; i < rows.rowids.size(); i++) {
      uint32_t owner = rows.session[i];
      if (owner < is_dropped.size() && is_dropped[owner]) {
        touch(rows.rowids[i]);
        continue;
      }
      rows.rowids[w] = rows.rowids[i];
      rows.tokens[w] = rows.tokens[i];
      rows.session[w] = owner;
      w++;
    }
    rows.rowids.resize(w);
    rows.tokens.resize(w);
    rows.session.resize(w);
  }
  // Rows at or below the mark that changed spans hold now.
  std::vector<std::pair<int64_t, int32_t>> below;
  if (rows.spans_trusted && !span_changes.empty()) {
    Stmt st = db.prepare("SELECT id, sz FROM messages_docsize WHERE id BETWEEN ?1 AND ?2");
    bool ok = true;
    for (const SpanChange& c : span_changes) {
      for_each_run(s, c.session, [&](int64_t a, int64_t b) {
        if (c.after != INT64_MIN) a = std::max(a, c.after + 1);
        b = std::min(b, marks.message_rowid);
        if (!ok || a > b) return;
        st.reset();
        st.bind(1, a).bind(2, b);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
          std::optional<int32_t> n;
          if (st.column_type(1) == SQLITE_BLOB) n = record_tokens(st.blob_view(1));
          below.emplace_back(st.int64(0), n ? *n : -1);
        }
        ok = rc == SQLITE_DONE;
      });
    }
    if (!ok) return false;
  }
  size_t before = rows.rowids.size();
  int64_t first_new = marks.message_rowid + 1;
  if (!read_message_rows(db, rows, marks)) return false;
  size_t added = rows.rowids.size() - before;
  read = static_cast<int64_t>(added + below.size());
  for (size_t i = before; i < rows.rowids.size(); i++) touch(rows.rowids[i]);
  for (const auto& [rowid, tokens] : below) touch(rowid);
  if (!below.empty()) {
    std::sort(below.begin(), below.end());
    below.erase(std::unique(below.begin(), below.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                below.end());
    // Merged into place, back to front; a rowid already held is a row the
    // snapshot has under another conversation: it cannot be trusted.
    size_t n = rows.rowids.size(), m = below.size();
    rows.rowids.resize(n + m);
    rows.tokens.resize(n + m);
    size_t i = n, k = m, out = n + m;
    while (k > 0) {
      if (i > 0 && rows.rowids[i - 1] == below[k - 1].first) return false;
      if (i > 0 && rows.rowids[i - 1] > below[k - 1].first) {
        out--;
        i--;
        rows.rowids[out] = rows.rowids[i];
        rows.tokens[out] = rows.tokens[i];
      } else {
        out--;
        k--;
        rows.rowids[out] = below[k].first;
        rows.tokens[out] = below[k].second;
      }
    }
  }
  // Rows taken away without the counter (by a program that does not keep
  // it) show in FTS5's own count of rows.
  std::optional<int64_t> count = message_row_count(db);
  if (!count || *count != static_cast<int64_t>(rows.rowids.size())) return false;
  marks.message_rows = *count;
  if (!rows.spans_trusted) return true;
  if (!dropped.empty() || !below.empty())
    rows.spans_trusted = place_rows(rows, 0, s, INT64_MIN);
  else if (added > 0)
    rows.spans_trusted = place_rows(rows, before, s, first_new);
  if (!rows.spans_trusted) rows.session.clear();
  return true;
}

// The vectors: the shared store when a usable one exists, else read from the
// index (and then written to the store by a helper thread); plus what was
// added after the store was made.
void add_tail(SnapshotVectors& v, SnapshotSessions& sessions, Db& db, int64_t now, bool& ok);

std::shared_ptr<SnapshotVectors> attach_base(std::shared_ptr<const VectorBase> base,
                                             SnapshotSessions& sessions) {
  auto out = std::make_shared<SnapshotVectors>();
  out->base = base;
  out->base_run = base->run;
  out->last_rowid = base->stamp.last_rowid;
  out->removals = base->stamp.removals;
  out->base_sessions.reserve(base->ids.size());
  for (std::string_view id : base->ids) out->base_sessions.push_back(sessions.find_or_add(id));
  return out;
}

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

// The store's pieces are checked as searches read them, not here: a process
// that searches one project reads little of it. The file found damaged is
// passed over; the path may hold a new one since (made by another process).
// `store_stale`: the vectors were read from the table, and the store is to
// be written.
std::shared_ptr<SnapshotVectors> build_vectors(FileCache& c, Db& db, SnapshotSessions& sessions,
                                               bool& store_stale) {
  store_stale = false;
  if (std::shared_ptr<SnapshotVectors> from_store = vectors_from_store(c, db, sessions))
    return from_store;
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  VectorStamp stamp;
  if (gen) stamp = {gen->first, gen->second, 0};
  std::shared_ptr<const VectorBase> base = read_vector_base(db, stamp);
  if (!base) return nullptr;
  c.table_reads++;
  store_stale = gen.has_value();
  std::shared_ptr<SnapshotVectors> out = attach_base(std::move(base), sessions);
  bool ok = true;
  add_tail(*out, sessions, db, stamp.removals, ok);
  return ok ? out : nullptr;
}

// Brings the vectors up to date with the index at removal count `now`: the
// conversations whose vectors a removal touched since v.removals are taken
// out (their rows in the base marked dead, theirs in the tail dropped) and
// read again whole into the tail, and the vectors added since are read into
// the tail: those
// with rowids above v.last_rowid, or above the lowest the largest rowid fell
// to meanwhile (after the vector holding it was deleted, new ones take rowids
// again from there). A turn that already has vectors in the snapshot cannot
// gain more without its conversation having been recorded; `ok` goes false
// when one does (the vectors are then read anew).
void add_tail(SnapshotVectors& v, SnapshotSessions& sessions, Db& db, int64_t now, bool& ok) {
  std::vector<uint8_t> reread(sessions.ids.size(), 0);
  std::vector<uint32_t> reread_list;
  int64_t from = v.last_rowid;
  if (now != v.removals) {
    std::optional<std::vector<std::string>> ids = sessions_revectored_since(db, v.removals);
    std::optional<std::optional<int64_t>> top = vector_top_since(db, v.removals);
    if (!ids || !top || now < v.removals) {
      ok = false;
      return;
    }
    if (*top) from = std::min(from, **top);
    for (const std::string& id : *ids) {
      uint32_t i = sessions.find_or_add(id);
      if (i >= reread.size()) reread.resize(i + 1, 0);
      if (!reread[i]) reread_list.push_back(i);
      reread[i] = 1;
    }
  }
  reread.resize(sessions.ids.size(), 0);
  std::optional<int64_t> largest = largest_vector_rowid(db);
  if (!largest) {
    ok = false;
    return;
  }
  struct Added {
    uint32_t session;
    int64_t ord, win;
    size_t at;
  };
  std::vector<Added> added;
  std::vector<int8_t> data;
  auto take = [&](Stmt& st, uint32_t session, int col) {
    if (st.column_type(col) != SQLITE_INTEGER || st.column_type(col + 1) != SQLITE_INTEGER ||
        st.column_type(col + 2) != SQLITE_BLOB)
      return;
    std::string_view blob = st.blob_view(col + 2);
    size_t at = data.size();
    data.resize(at + EMBED_DIMS, 0);
    std::memcpy(data.data() + at, blob.data(), std::min(blob.size(), EMBED_DIMS));
    added.push_back({session, st.int64(col), st.int64(col + 1), at});
  };
  int rc;
  if (!reread_list.empty()) {
    // Dead in the base, gone from the tail.
    if (v.base_dead.size() != v.base_run.ranges.size())
      v.base_dead.assign(v.base_run.ranges.size(), 0);
    for (size_t k = 0; k < v.base_run.ranges.size(); k++) {
      uint32_t s = v.base_sessions[v.base_run.ranges[k].session];
      if (s < reread.size() && reread[s]) v.base_dead[k] = 1;
    }
    // Their ranges taken out of the tail, the others moved up in place.
    bool any = false;
    for (const VectorRun::Range& r : v.tail_ranges) any = any || reread[r.session];
    if (any) {
      std::vector<VectorRun::Range> kept;
      uint32_t w = 0;
      for (const VectorRun::Range& r : v.tail_ranges) {
        if (reread[r.session]) continue;
        uint32_t n = r.end - r.begin;
        if (w != r.begin) {
          std::memmove(v.tail_rows.data() + w, v.tail_rows.data() + r.begin, n * sizeof(VectorRow));
          std::memmove(v.tail_data.data() + size_t{w} * EMBED_DIMS,
                       v.tail_data.data() + size_t{r.begin} * EMBED_DIMS, size_t{n} * EMBED_DIMS);
        }
        kept.push_back({r.session, w, w + n});
        w += n;
      }
      v.tail_rows.resize(w);
      v.tail_data.resize(size_t{w} * EMBED_DIMS);
      v.tail_ranges = std::move(kept);
    }
    // Read whole, each turn's rows in the order stored.
    Stmt st = db.prepare(
        "SELECT ord, win, vec FROM vectors WHERE session_id = ?1 ORDER BY ord, rowid");
    for (uint32_t s : reread_list) {
      st.reset();
      st.bind(1, sessions.ids[s]);
      while ((rc = st.step()) == SQLITE_ROW) take(st, s, 0);
      if (rc != SQLITE_DONE) {
        ok = false;
        return;
      }
    }
  }
  {
    Stmt st = db.prepare(
        "SELECT rowid, session_id, ord, win, vec FROM vectors WHERE rowid > ?1 ORDER BY rowid");
    st.bind(1, from);
    std::string last_id;
    uint32_t last_session = 0;
    bool any = false;
    while ((rc = st.step()) == SQLITE_ROW) {
      if (st.column_type(1) != SQLITE_TEXT) continue;
      std::string_view id = st.text_view(1);
      if (!any || id != last_id) {
        last_id = id;
        last_session = sessions.find_or_add(last_id);
        if (last_session >= reread.size()) reread.resize(last_session + 1, 0);
        any = true;
      }
      if (reread[last_session]) continue;  // read whole above
      take(st, last_session, 2);
    }
    if (rc != SQLITE_DONE) {
      ok = false;
      return;
    }
  }
  v.last_rowid = *largest;
  v.removals = now;
  if (added.empty()) return;
  // The conversations already in the snapshot must not have these turns.
  std::vector<uint32_t> base_of(sessions.ids.size(), UINT32_MAX);
  for (size_t k = 0; k < v.base_run.ranges.size(); k++) {
    if (!v.base_dead.empty() && v.base_dead[k]) continue;
    base_of[v.base_sessions[v.base_run.ranges[k].session]] = static_cast<uint32_t>(k);
  }
  auto has_turn = [](const VectorRun& run, const VectorRun::Range& r, int64_t ord) {
    auto first = run.rows.begin() + r.begin, last = run.rows.begin() + r.end;
    auto it = std::lower_bound(first, last, ord,
                               [](const VectorRow& row, int64_t o) { return row.ord < o; });
    return it != last && it->ord == ord;
  };
  // A conversation may have several ranges in the tail (one per time it
  // grew); each turn lies in one of them.
  std::vector<std::vector<uint32_t>> tail_of(sessions.ids.size());
  for (size_t k = 0; k < v.tail_ranges.size(); k++)
    tail_of[v.tail_ranges[k].session].push_back(static_cast<uint32_t>(k));
  VectorRun tail = v.tail_run();
  bool known = false;
  auto look = [&] {
    for (const Added& a : added) {
      if (reread[a.session]) continue;
      known = known || (base_of[a.session] != UINT32_MAX &&
                        has_turn(v.base_run, v.base_run.ranges[base_of[a.session]], a.ord));
      for (uint32_t k : tail_of[a.session]) known = known || has_turn(tail, tail.ranges[k], a.ord);
      if (known) return;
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
  // Appended to the tail as ranges of their own, laid out as the base is: by
  // conversation in the order first read, then turn, then as read. Nothing
  // already in the tail moves, so bringing the snapshot up to date costs what
  // was added, not what the tail holds.
  std::vector<uint32_t> order(added.size());
  for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
  std::vector<uint32_t> rank(sessions.ids.size(), UINT32_MAX);
  uint32_t next_rank = 0;
  for (const Added& a : added)
    if (rank[a.session] == UINT32_MAX) rank[a.session] = next_rank++;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    if (added[x].session != added[y].session)
      return rank[added[x].session] < rank[added[y].session];
    return added[x].ord < added[y].ord;
  });
  size_t first = v.tail_rows.size();
  v.tail_rows.reserve(first + added.size());
  v.tail_data.resize((first + added.size()) * EMBED_DIMS);
  for (size_t i = 0; i < order.size(); i++) {
    const Added& a = added[order[i]];
    size_t row = first + i;
    std::memcpy(v.tail_data.data() + row * EMBED_DIMS, data.data() + a.at, EMBED_DIMS);
    v.tail_rows.push_back({a.session, 0, a.ord, a.win});
    if (i == 0 || v.tail_ranges.back().session != a.session)
      v.tail_ranges.push_back({a.session, static_cast<uint32_t>(row), static_cast<uint32_t>(row)});
    v.tail_ranges.back().end = static_cast<uint32_t>(row + 1);
  }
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

// Brings the parts up to date with the index, on the watching connection
// inside its read transaction: what was added since they were read is read
// on top, and the conversations a removal touched since then (see
// index/removals.h) are taken out and read again. False when that cannot be
// done (another file, a record that does not fit, counts that do not add up,
// a read that failed): the parts must be made anew.
bool grow(FileCache& c, Db& db) {
  std::optional<std::pair<int64_t, int64_t>> gen = generation(db);
  if (!gen || gen->first != c.marks.file_id || gen->second < c.marks.removals) return false;
  std::vector<std::string> removed;
  if (gen->second != c.marks.removals) {
    std::optional<std::vector<std::string>> ids = sessions_rewritten_since(db, c.marks.removals);
    if (!ids) return false;
    removed = std::move(*ids);
  }
  // Parts still in use by a search are copied, the others changed in place.
  if (!unshared(c.sessions)) c.sessions = std::make_shared<SnapshotSessions>(*c.sessions);
  if (c.rows && !unshared(c.rows)) c.rows = std::make_shared<SnapshotRows>(*c.rows);
  if (c.vectors && !unshared(c.vectors)) c.vectors = std::make_shared<SnapshotVectors>(*c.vectors);
  SnapshotSessions& s = *c.sessions;
  Marks marks = c.marks;
  marks.removals = gen->second;
  std::vector<uint32_t> dropped;
  for (const std::string& id : removed) dropped.push_back(s.find_or_add(id));
  std::vector<uint8_t> is_dropped(s.ids.size(), 0);
  for (uint32_t i : dropped) is_dropped[i] = 1;
  // A span changes only with its conversation's turns: turns appended (new
  // rows of `messages`, the span written over in place) or rewritten (a
  // removal, counted and recorded). With no turn added, no span written and
  // nothing removed since they were read, the spans are as they were, and
  // reading every one of them again (a fifth of a new process's first search
  // at a million turns) is left out.
  bool turns_added =
      !c.rows || max_rowid(db, "SELECT max(id) FROM messages_docsize") != marks.message_rowid;
  bool spans_written = max_rowid(db, "SELECT max(rowid) FROM turn_spans") != marks.span_rowid;
  for (uint32_t i : dropped) forget_span(s, i);
  c.conversations_reread += dropped.size();
  std::vector<SpanChange> span_changes;
  if (!read_session_rows(db, s, marks) ||
      (!dropped.empty() && !reread_session_rows(db, s, marks, dropped)) ||
      ((turns_added || spans_written || !dropped.empty()) &&
       !read_spans(db, s, marks, false, &span_changes)))
    return false;
  std::vector<int64_t> touched;
  if (c.rows &&
      !grow_rows(db, *c.rows, s, marks, dropped, is_dropped, span_changes, c.rows_read, touched,
                 c.block_rows))
    return false;
  if (!c.rows) {
    c.phrase_blocks.reset();
  } else if (!touched.empty()) {
    // The blocks whose rows changed: counts taken before this epoch no
    // longer hold there.
    c.epoch++;
    auto changed = std::make_shared<std::vector<uint64_t>>(
        c.block_changed ? *c.block_changed : std::vector<uint64_t>());
    for (int64_t b : touched) {
      if (b < 0) continue;
      if (static_cast<size_t>(b) >= changed->size()) changed->resize(b + 1, 0);
      (*changed)[b] = c.epoch;
    }
    c.block_changed = std::move(changed);
  }
  if (c.vectors) {
    bool ok = true;
    add_tail(*c.vectors, s, db, gen->second, ok);
    if (!ok) return false;
    // A tail that the shared store never takes in (it cannot be written) is
    // not kept growing in this process's memory.
    const SnapshotVectors& v = *c.vectors;
    if (static_cast<int64_t>(v.tail_rows.size()) >
        std::max<int64_t>(4 * kTailVectors, static_cast<int64_t>(v.base_run.rows.size()) / 4))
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

// Whether the vectors are to be written as the shared store: read from the
// table into this process's memory, or with more added or read again since
// the store was made than is worth keeping apart in every process.
bool store_due(const SnapshotVectors& v) {
  return (v.base && !v.base->mapped) ||
         static_cast<int64_t>(v.tail_rows.size()) > kTailVectors;
}

// Writes the shared vector store of what the snapshot's vectors hold (no
// table read), and then, when they are still the ones written, has the
// snapshot use the mapped file instead: its tail and its own copy go. One
// writer per file at a time; what changed while it wrote is written after.
void write_vectors_later(const std::shared_ptr<FileCache>& c) {
  if (!c->vectors) return;
  if (c->writing_store) {
    c->store_again = true;
    return;
  }
  c->writing_store = true;
  std::shared_ptr<const SnapshotVectors> v = c->vectors;
  std::shared_ptr<const SnapshotSessions> sessions = c->sessions;
  VectorStamp stamp{c->marks.file_id, v->removals, v->last_rowid};
  if (v->base) stamp.file_id = v->base->stamp.file_id;
  auto work = [c, v, sessions, stamp] {
    std::string path = vector_cache_path(c->file);
    VectorWrite written = write_vector_cache(path, *v, *sessions, stamp);
    std::shared_ptr<const VectorBase> mapped;
    if (written == VectorWrite::WRITTEN)
      mapped = open_vector_cache(path, stamp.file_id, stamp.removals, stamp.last_rowid,
                                 VectorCheck::LIST);
    std::lock_guard<std::mutex> lock(c->mu);
    c->writing_store = false;
    if (written == VectorWrite::DAMAGED && c->vectors && c->vectors->base == v->base) {
      c->store_damaged = true;
      if (v->base && v->base->store) c->damaged_file = v->base->store->file();
    }
    if (std::exchange(c->store_again, false) && c->vectors && c->vectors != v &&
        store_due(*c->vectors)) {
      write_vectors_later(c);
      return;
    }
    if (!mapped || c->vectors != v || !c->sessions) return;
    // The file holds exactly what the snapshot's vectors held.
    if (mapped->run.rows.size() != v->size() -
                                       [&] {
                                         size_t dead = 0;
                                         for (size_t k = 0; k < v->base_run.ranges.size(); k++)
                                           if (v->dead(k))
                                             dead += v->base_run.ranges[k].end -
                                                     v->base_run.ranges[k].begin;
                                         return dead;
                                       }())
      return;
    auto swapped = std::make_shared<SnapshotVectors>();
    swapped->base = mapped;
    swapped->base_run = mapped->run;
    swapped->removals = stamp.removals;
    swapped->last_rowid = stamp.last_rowid;
    swapped->base_sessions.reserve(mapped->ids.size());
    for (std::string_view id : mapped->ids) {
      std::optional<uint32_t> at = c->sessions->find(id);
      if (!at) return;
      swapped->base_sessions.push_back(*at);
    }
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

// When the shared store on disk is newer than the one the snapshot's vectors
// stand on (written by another process, or by this one while its snapshot
// moved on), the vectors are taken from it instead of writing it again.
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

std::optional<PhraseBlocks::Count> PhraseBlocks::find(std::string_view phrase,
                                                     int64_t block) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(std::string(phrase));
  if (it == counts_.end()) return std::nullopt;
  auto b = it->second.find(block);
  if (b == it->second.end()) return std::nullopt;
  return b->second;
}

void PhraseBlocks::remember(std::string_view phrase, int64_t block, Count count) {
  // A server asked for many different words over its life keeps the counts
  // of the last few thousand.
  constexpr size_t kMostPhrases = 4096;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(std::string(phrase));
  if (it == counts_.end()) {
    if (counts_.size() >= kMostPhrases) counts_.clear();
    it = counts_.emplace(std::string(phrase), std::unordered_map<int64_t, Count>()).first;
  }
  it->second[block] = count;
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
  // Ahead of the first search every page of the mapped store is read once
  // (on a few threads): under a hypervisor that shadows the page tables a
  // page's first read in a process traps, which made the first scan several
  // times slower than the next. Its pieces are checked as searches read them
  // (once for all processes: see base/files/checked_pieces.h), not here.
  if (made->vectors && made->vectors->base && made->vectors->base->store)
    made->vectors->base->store->populate(
        std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency())));
  return made != nullptr;
}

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
  auto cache = std::make_shared<FileCache>();
  cache->file = index_file;
  cache->block_rows = block_rows_setting.load();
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
