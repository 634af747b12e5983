#include "recall/search/hybrid_search.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/side_by_side.h"
#include "base/text/utf8.h"
#include "index/removals.h"
#include "index/turn_reading.h"
#include "recall/embed/wordpiece.h"
#include "recall/search/fts_rank.h"
#include "recall/search/search_cache.h"
#include "recall/search/text_excerpt.h"
#include "recall/search/vector_cache.h"
#include "recall/text/word_chars.h"

namespace vorn {

namespace {

// A conversation as the searches' joins see it.
struct JoinInfo {
  bool has_row = false;
  bool path_is_text = false;
  std::string_view path;
};

bool in_scope(const JoinInfo& s, std::optional<std::string_view> project, bool include_unscoped) {
  if (!s.has_row) return false;
  if (!project) return true;
  if (!s.path_is_text) return false;
  return s.path == *project || (include_unscoped && s.path.empty());
}

// Where one search reads from: the caller's connection, helped by a snapshot
// of the index when there is one. With a snapshot every answer is checked
// against the index where it is cheap; `broken` records a disagreement, and
// the search is then made again without it.
class SearchReader : public TurnSource {
 public:
  SearchReader(Db& db, std::shared_ptr<const SearchSnapshot> snapshot)
      : db_(db), snap_(std::move(snapshot)) {}

  Db& db() { return db_; }
  const SearchSnapshot* snapshot() const { return snap_.get(); }

  // True when the answers stand: no snapshot, or one that held throughout.
  bool confirm() const { return !snap_ || (!broken_ && search_snapshot_current(*snap_)); }

  bool rows_trusted() const { return snap_ && snap_->rows && snap_->rows->spans_trusted; }

  JoinInfo join_info(std::string_view session_id) {
    if (snap_) {
      const SnapshotSessions& s = *snap_->sessions;
      std::optional<uint32_t> i = s.find(session_id);
      if (!i) return {};
      return {s.has_row[*i] != 0, s.path_is_text[*i] != 0, s.project_path[*i]};
    }
    auto it = joins_.find(session_id);
    if (it == joins_.end()) {
      Direct d;
      Stmt st = db_.prepare("SELECT project_path FROM sessions WHERE session_id = ?1");
      st.bind(1, session_id);
      if (st.next()) {
        d.has_row = true;
        d.path_is_text = st.column_type(0) == SQLITE_TEXT;
        if (d.path_is_text) d.path = st.text(0);
      }
      it = joins_.emplace(std::string(session_id), std::move(d)).first;
    }
    return {it->second.has_row, it->second.path_is_text, it->second.path};
  }

  // The conversation a `messages` row joins, as text; none when the row is
  // gone or its session id can join no conversation. `readable` tells
  // whether the id is stored as text (a number joins by its text form but
  // does not read as a session id).
  std::optional<std::string> row_session(int64_t rowid, bool& readable) {
    readable = true;
    if (rows_trusted()) {
      if (std::optional<size_t> at = snap_->rows->find(rowid))
        return snap_->sessions->ids[snap_->rows->session[*at]];
      return std::nullopt;
    }
    if (!row_session_.valid())
      row_session_ = db_.prepare("SELECT session_id FROM messages WHERE rowid = ?1");
    row_session_.reset();
    row_session_.bind(1, rowid);
    if (!row_session_.next()) return std::nullopt;
    int type = row_session_.column_type(0);
    if (type == SQLITE_NULL || type == SQLITE_BLOB) return std::nullopt;
    readable = type == SQLITE_TEXT;
    return row_session_.text(0);
  }

  // The turn position of a row within its conversation.
  std::optional<int64_t> ord_of(const std::string& session_id, int64_t rowid) {
    if (rows_trusted()) {
      std::optional<uint32_t> s = snap_->sessions->find(session_id);
      if (!s) return std::nullopt;
      return snap_->sessions->ord_of(*s, rowid);
    }
    const std::vector<int64_t>& ids = rowids(session_id);
    auto it = std::lower_bound(ids.begin(), ids.end(), rowid);
    if (it == ids.end() || *it != rowid) return std::nullopt;
    return it - ids.begin();
  }

  bool turn(const CandidateKey& key, std::string& role, std::string& body) override {
    int64_t rowid = 0;
    if (rows_trusted()) {
      std::optional<uint32_t> s = snap_->sessions->find(key.session_id);
      std::optional<int64_t> at = s ? snap_->sessions->rowid_at(*s, key.ord) : std::nullopt;
      if (!at) return false;
      rowid = *at;
    } else {
      const std::vector<int64_t>& ids = rowids(key.session_id);
      if (key.ord < 0 || key.ord >= static_cast<int64_t>(ids.size())) return false;
      rowid = ids[key.ord];
    }
    if (!turn_.valid())
      turn_ = db_.prepare("SELECT session_id, role, body FROM messages WHERE rowid = ?1");
    turn_.reset();
    turn_.bind(1, rowid);
    if (!turn_.next()) {
      broken_ = broken_ || rows_trusted();
      return false;
    }
    if (turn_.text_view(0) != key.session_id) {
      broken_ = broken_ || rows_trusted();
      return false;
    }
    role = turn_.text(1);
    body = turn_.text(2);
    return true;
  }

  // Whether a row stored under this rowid belongs to the conversation, read
  // from the index (to check what the snapshot says).
  bool row_in(int64_t rowid, std::string_view session_id) {
    if (!check_row_.valid())
      check_row_ = db_.prepare("SELECT session_id FROM messages WHERE rowid = ?1");
    check_row_.reset();
    check_row_.bind(1, rowid);
    return check_row_.next() && check_row_.column_type(0) == SQLITE_TEXT &&
           check_row_.text_view(0) == session_id;
  }

  // The full-text query and where its candidates are stored, for excerpts.
  void set_fulltext(std::string query, std::map<CandidateKey, int64_t> rowids) {
    fts_query_ = std::move(query);
    fulltext_rowids_ = std::move(rowids);
  }
  // Excerpts made beforehand, used instead.
  void give_excerpts(std::map<CandidateKey, std::string> excerpts) {
    given_excerpts_ = std::move(excerpts);
  }

  bool excerpt(const CandidateKey& key, std::string& out) override {
    if (auto given = given_excerpts_.find(key); given != given_excerpts_.end()) {
      out = given->second;
      return true;
    }
    auto it = fulltext_rowids_.find(key);
    if (it == fulltext_rowids_.end()) return false;
    std::optional<std::string> made = stored_excerpt(db_, excerpt_, fts_query_, it->second);
    if (!made) {
      broken_ = broken_ || snap_ != nullptr;
      return false;
    }
    out = std::move(*made);
    return true;
  }

  void mark_broken() { broken_ = true; }
  // The snapshot's shared vector store failed a check (and so is broken).
  void mark_damaged() { broken_ = damaged_ = true; }
  bool found_damage() const { return damaged_; }

 private:
  struct Direct {
    bool has_row = false;
    bool path_is_text = false;
    std::string path;
  };

  // A conversation's rowids, read once per search.
  const std::vector<int64_t>& rowids(const std::string& session_id) {
    auto it = rowids_.find(session_id);
    if (it == rowids_.end())
      it = rowids_.emplace(session_id, session_rowids(db_, session_id)).first;
    return it->second;
  }

  Db& db_;
  std::shared_ptr<const SearchSnapshot> snap_;
  bool broken_ = false;
  bool damaged_ = false;
  std::map<std::string, Direct, std::less<>> joins_;
  std::map<std::string, std::vector<int64_t>, std::less<>> rowids_;
  Stmt row_session_;
  Stmt check_row_;
  Stmt turn_;
  Stmt excerpt_;
  std::string fts_query_;
  std::map<CandidateKey, int64_t> fulltext_rowids_;
  std::map<CandidateKey, std::string> given_excerpts_;
};

// ---- full-text list ----

// Working storage that keeps its memory from one search to the next on a
// thread: a search over a large index otherwise maps and faults in fresh
// memory for every list.
thread_local RankedRows scratch_ranked;

// A full-text candidate before its excerpt is made.
struct FulltextRow {
  CandidateKey key;
  int64_t rowid = 0;
};

// Where bm25 takes a phrase's row count from when the snapshot keeps counts
// by blocks of rowids: the blocks counted before and unchanged since, and
// those that changed counted again (each a query, which opens the phrase in
// every segment of the index, so only a few: those turns were added to after
// a pass); with more than that, bm25 counts the phrase in one pass over its
// matches and the blocks are kept from it. A word in most turns is in a
// million rows, and counting it whole after every pass that added two turns
// cost more than the search.
class SnapshotPhraseBlocks {
 public:
  SnapshotPhraseBlocks(Db& db, const SearchSnapshot& snap) : db_(db), snap_(snap) {
    usable_ = snap.phrase_blocks && snap.block_changed && snap.rows && !snap.rows->rowids.empty() &&
              snap.rows->rowids.front() >= 0 && snap.block_rows > 0;
    if (!usable_) return;
    counting_.block_rows = snap.block_rows;
    counting_.known = [this](std::string_view phrase) { return known(phrase); };
    counting_.counted = [this](std::string_view phrase, const std::vector<int64_t>& blocks) {
      counted(phrase, blocks);
    };
  }
  const PhraseBlockCounting* counting() const { return usable_ ? &counting_ : nullptr; }

 private:
  int64_t blocks() const { return snap_.rows->rowids.back() / snap_.block_rows + 1; }

  std::optional<int64_t> known(std::string_view phrase) {
    constexpr size_t kBlocksByQuery = 2;
    const std::vector<uint64_t>& changed = *snap_.block_changed;
    int64_t total = 0;
    std::vector<int64_t> stale;
    for (int64_t b = 0; b < blocks(); b++) {
      uint64_t since = static_cast<size_t>(b) < changed.size() ? changed[b] : 0;
      std::optional<PhraseBlocks::Count> count = snap_.phrase_blocks->find(phrase, b);
      if (count && count->epoch >= since) {
        total += count->rows;
      } else {
        stale.push_back(b);
        if (stale.size() > kBlocksByQuery) return std::nullopt;
      }
    }
    if (!stale.empty()) {
      if (!count_.valid())
        count_ = db_.prepare(
            "SELECT count(*) FROM messages WHERE messages MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
      std::string query = fulltext_query({std::string(phrase)});
      const int64_t rows = snap_.block_rows;
      for (int64_t b : stale) {
        count_.reset();
        count_.bind(1, query).bind(2, b * rows).bind(3, (b + 1) * rows - 1);
        if (!count_.next()) return std::nullopt;
        int64_t n = count_.int64(0);
        snap_.phrase_blocks->remember(phrase, b, {snap_.epoch, n});
        total += n;
      }
      count_.reset();
    }
    return total;
  }

  void counted(std::string_view phrase, const std::vector<int64_t>& counts) {
    // Blocks past the snapshot's rows (the index changed meanwhile) are not
    // kept: a search that met them is made again.
    for (int64_t b = 0; b < blocks(); b++) {
      int64_t n = static_cast<size_t>(b) < counts.size() ? counts[b] : 0;
      snap_.phrase_blocks->remember(phrase, b, {snap_.epoch, n});
    }
  }

  Db& db_;
  const SearchSnapshot& snap_;
  bool usable_ = false;
  PhraseBlockCounting counting_;
  Stmt count_;
};

// The full-text list without excerpts; the reader learns the query and rows
// so that it can make the excerpts of those that become hits. A matched row
// always has an excerpt (snippet() gives text for any row it matched), so
// leaving them for later changes no rank.
std::vector<FulltextRow> fulltext_rows(SearchReader& reader, const std::vector<std::string>& terms,
                                       std::optional<std::string_view> project) {
  if (terms.empty()) return {};
  std::string query = fulltext_query(terms);
  RowTokenCounts counts;
  const SearchSnapshot* snap = reader.snapshot();
  if (snap && snap->rows) counts = {snap->rows->rowids, snap->rows->tokens};
  RankedRows& heap = scratch_ranked;
  std::optional<SnapshotPhraseBlocks> blocks;
  if (snap) blocks.emplace(reader.db(), *snap);
  if (!rank_matches(reader.db(), query, terms, snap && snap->rows ? &counts : nullptr,
                    snap ? snap->phrase_counts.get() : nullptr, heap,
                    blocks ? blocks->counting() : nullptr))
    return {};

  // Best bm25 first; rows of equal score in the order FTS5 gives them
  // (ascending rowid). The rows are taken in that order until 60 join a
  // conversation in scope, which is what ordering the joined and filtered
  // rows and keeping the first 60 gives.
  auto after = [](const RankedRow& a, const RankedRow& b) {
    return a.score > b.score || (a.score == b.score && a.rowid > b.rowid);
  };
  std::make_heap(heap.begin(), heap.end(), after);
  std::vector<FulltextRow> out;
  std::map<CandidateKey, int64_t> rowids;
  size_t taken = 0;
  while (taken < SEARCH_LIST_CANDIDATES && !heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    int64_t rowid = heap.back().rowid;
    heap.pop_back();
    bool readable = true;
    std::optional<std::string> session = reader.row_session(rowid, readable);
    if (!session || !in_scope(reader.join_info(*session), project, false)) continue;
    taken++;
    // A session id stored as a number joins by its text but does not read
    // as one: the row takes its place and is then left out.
    if (!readable) continue;
    if (reader.rows_trusted() && !reader.row_in(rowid, *session)) {
      reader.mark_broken();  // the snapshot placed the row wrongly
      continue;
    }
    std::optional<int64_t> ord = reader.ord_of(*session, rowid);
    if (!ord) continue;
    CandidateKey key{std::move(*session), *ord};
    rowids.emplace(key, rowid);
    out.push_back({std::move(key), rowid});
  }
  reader.set_fulltext(std::move(query), std::move(rowids));
  // Memory kept for the next search on this thread, up to what an ordinary
  // search needs: a word found in most turns of a large index would leave
  // tens of megabytes in every server.
  if (heap.capacity() > (size_t{1} << 16)) RankedRows().swap(heap);
  return out;
}

// ---- vector list ----

struct Scored {
  float similarity;
  const std::string* session;
  int64_t ord;
  int64_t win;
};

bool scored_before(const Scored& a, const Scored& b) {
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  if (a.session != b.session) {
    int c = a.session->compare(*b.session);
    if (c != 0) return c < 0;
  }
  return a.ord < b.ord;
}

// The best SEARCH_LIST_CANDIDATES of the candidates offered, kept as a heap
// whose front is the worst of them. The order is total, so the set kept does
// not depend on the order of the offers.
class BestScored {
 public:
  void offer(const Scored& c) {
    if (heap_.size() < SEARCH_LIST_CANDIDATES) {
      heap_.push_back(c);
      std::push_heap(heap_.begin(), heap_.end(), scored_before);
    } else if (scored_before(c, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), scored_before);
      heap_.back() = c;
      std::push_heap(heap_.begin(), heap_.end(), scored_before);
    }
  }
  void merge(const BestScored& other) {
    for (const Scored& c : other.heap_) offer(c);
  }
  // Best first.
  std::vector<Scored> sorted() const {
    std::vector<Scored> out = heap_;
    std::sort(out.begin(), out.end(), scored_before);
    return out;
  }

 private:
  std::vector<Scored> heap_;
};

// One stretch of a scan: conversations [from, to) of a run.
struct ScanPart {
  const VectorRun* run;
  std::span<const uint32_t> sessions;  // the run's numbers as snapshot positions; empty: the same
  size_t from, to;
  const VectorBase* store;  // whose pieces are checked as they are read; null: none
  const SnapshotVectors* dead = nullptr;  // whose dead ranges are passed over (the base)
};

// Offers each turn of one conversation's range of `run` once, at its best
// window's similarity to `q` (an equal similarity keeps the window read first).
void offer_range(const VectorRun& run, const VectorRun::Range& range, const float* q,
                 const std::string* session, std::vector<float>& sims, BestScored& best) {
  uint32_t begin = range.begin, end = range.end;
  sims.resize(end - begin);
  embedding_similarities(q, run.data + size_t{begin} * EMBED_DIMS, end - begin, sims.data());
  for (uint32_t i = begin; i < end;) {
    int64_t ord = run.rows[i].ord;
    float top = sims[i - begin];
    int64_t win = run.rows[i].win;
    for (i++; i < end && run.rows[i].ord == ord; i++) {
      if (sims[i - begin] > top) {
        top = sims[i - begin];
        win = run.rows[i].win;
      }
    }
    if (top >= SEARCH_SIMILARITY_FLOOR) best.offer({top, session, ord, win});
  }
}

// Scans the vectors of the conversations in scope within one part. A turn's
// vectors all lie in one run (see search_cache.h), together. Each
// conversation's rows and vectors are checked against the store's sums just
// before they are read (once in the life of the mapping), so the first scan
// of a process checks as it goes and a scan of one project checks only that
// project; false when a piece fails its check, or when the mapped file turns
// out cut by another program (the reads of the mapping are guarded: the scan
// then stops at the read that met the cut).
bool scan_part(const SearchSnapshot& snap, const float* q, const ScanPart& part,
               std::optional<std::string_view> project, bool include_unscoped, BestScored& best,
               std::vector<float>& sims) {
  const SnapshotSessions& sessions = *snap.sessions;
  const VectorRun& run = *part.run;
  bool good = true;
  auto scan = [&] {
    for (size_t k = part.from; k < part.to; k++) {
      if (part.dead && part.dead->dead(k)) continue;  // read again into the tail
      const VectorRun::Range& range = run.ranges[k];
      uint32_t s = part.sessions.empty() ? range.session : part.sessions[range.session];
      JoinInfo info{sessions.has_row[s] != 0, sessions.path_is_text[s] != 0,
                    sessions.project_path[s]};
      if (!in_scope(info, project, include_unscoped)) continue;
      if (part.store && !part.store->verify(k, k + 1)) {
        good = false;
        return;
      }
      offer_range(run, range, q, &sessions.ids[s], sims, best);
    }
  };
  if (!part.store || !part.store->store) {
    scan();
    return good;
  }
  return part.store->store->guarded(scan) && good;
}

// Below this many vectors one thread scans them all.
constexpr size_t kParallelScanRows = 32768;
constexpr size_t kScanThreads = 4;

// None when a piece of the shared store fails its check.
std::optional<std::vector<VectorCandidate>> vector_list_snapshot(
    const SearchSnapshot& snap, const float* q, std::optional<std::string_view> project,
    bool include_unscoped) {
  const SnapshotVectors& vectors = *snap.vectors;
  // The runs' conversations in the order their vectors lie, so memory is
  // read front to back; split, when there are many, into parts of about
  // equal numbers of vectors scanned side by side. The candidates are
  // ordered afterwards, so neither the order nor the split changes the list.
  VectorRun tail = vectors.tail_run();
  size_t total = vectors.size();
  size_t parts = total < kParallelScanRows
                     ? 1
                     : std::max<size_t>(
                           1, std::min<size_t>(kScanThreads, std::thread::hardware_concurrency()));
  size_t per_part = total / parts + 1;
  std::vector<ScanPart> cuts;
  size_t counted = 0, in_part = 0;
  struct Run {
    const VectorRun* run;
    std::span<const uint32_t> map;
    const VectorBase* store;
    const SnapshotVectors* dead;
  };
  for (auto [run, map, store, dead] :
       {Run{&vectors.base_run, vectors.base_sessions, vectors.base.get(), &vectors},
        Run{&tail, {}, nullptr, nullptr}}) {
    size_t from = 0;
    for (size_t k = 0; k < run->ranges.size(); k++) {
      size_t n = run->ranges[k].end - run->ranges[k].begin;
      if (dead && dead->dead(k)) n = 0;
      counted += n;
      in_part += n;
      if (in_part >= per_part && k + 1 < run->ranges.size()) {
        cuts.push_back({run, map, from, k + 1, store, dead});
        from = k + 1;
        in_part = 0;
      }
    }
    if (from < run->ranges.size())
      cuts.push_back({run, map, from, run->ranges.size(), store, dead});
  }
  (void)counted;
  // The mapped store, when another program changed it since it was mapped,
  // is not read at all; changed while it was read, the list is not used.
  const SharedStore* store = vectors.base ? vectors.base->store.get() : nullptr;
  if (store && !store->intact()) return std::nullopt;
  std::vector<BestScored> best(std::max<size_t>(cuts.size(), 1));
  std::vector<std::vector<float>> sims(best.size());
  std::atomic<bool> damaged{false};
  auto scan = [&](size_t p) {
    if (!scan_part(snap, q, cuts[p], project, include_unscoped, best[p], sims[p])) damaged = true;
  };
  side_by_side(cuts.size(), scan);
  if (damaged || (store && !store->intact())) return std::nullopt;
  for (size_t p = 1; p < best.size(); p++) best[0].merge(best[p]);
  std::vector<VectorCandidate> out;
  for (const Scored& c : best[0].sorted()) out.push_back({{*c.session, c.ord}, c.win, c.similarity});
  return out;
}

std::vector<VectorCandidate> vector_list_direct(Db& db, const float* q,
                                                std::optional<std::string_view> project,
                                                bool include_unscoped) {
  // Without a scope every vector is read; with one, only the vectors of the
  // conversations in scope, found through the vectors' key. The same rows
  // either way; rowids keep the tie between two windows independent of the
  // order they come in.
  Stmt st = project ? db.prepare(
                          "SELECT v.session_id, v.ord, v.win, v.vec, v.rowid FROM sessions s "
                          "CROSS JOIN vectors v ON v.session_id = s.session_id "
                          "WHERE s.project_path = ?1 OR (?2 AND s.project_path = '')")
                    : db.prepare(
                          "SELECT v.session_id, v.ord, v.win, v.vec, v.rowid FROM vectors v "
                          "JOIN sessions s ON s.session_id = v.session_id");
  if (project) st.bind(1, *project).bind(2, include_unscoped ? 1 : 0);
  struct Best {
    float similarity;
    int64_t win;
    int64_t rowid;
  };
  std::map<CandidateKey, Best> best;
  int8_t stored[EMBED_DIMS];
  while (st.next()) {
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_INTEGER ||
        st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_BLOB)
      continue;
    std::string_view blob = st.blob_view(3);
    size_t n = std::min(blob.size(), EMBED_DIMS);
    std::memcpy(stored, blob.data(), n);
    std::memset(stored + n, 0, EMBED_DIMS - n);
    float sim = embedding_similarity_dims(q, stored);
    if (sim < SEARCH_SIMILARITY_FLOOR) continue;
    Best b{sim, st.int64(2), st.int64(4)};
    auto [it, fresh] = best.try_emplace(CandidateKey{st.text(0), st.int64(1)}, b);
    // An equal similarity keeps the window stored first.
    if (!fresh && (sim > it->second.similarity ||
                   (sim == it->second.similarity && b.rowid < it->second.rowid)))
      it->second = b;
  }
  BestScored top;
  for (const auto& [key, b] : best) top.offer({b.similarity, &key.session_id, key.ord, b.win});
  std::vector<VectorCandidate> out;
  for (const Scored& c : top.sorted()) out.push_back({{*c.session, c.ord}, c.win, c.similarity});
  return out;
}

// The query's vector, or none when the model gives nothing.
std::optional<std::vector<float>> embed_query(const EmbeddingModel& model, std::string_view query) {
  std::vector<uint32_t> ids = wordpiece_encode(query, EMBED_WINDOW_TOKENS);
  std::optional<std::vector<float>> v = embed_window(model, ids);
  if (v) v->resize(EMBED_DIMS, 0.0f);
  return v;
}

}  // namespace

class ScanCrew;

// What a vector search of one scope without a snapshot reads before it has
// the query's vector (see plan_vector_scan): the shared store mapped, its
// conversations in scope in the order they lie, and the vectors to compare
// from the table (those added since the store was made, and those of the
// conversations a removal touched since), copied.
struct VectorScanPlan {
  std::optional<std::string> project;
  bool include_unscoped = false;
  std::optional<std::string> file;
  int64_t version = -1;  // the connection's data version the plan was made at
  std::shared_ptr<const VectorBase> base;
  std::unordered_set<std::string, SnapshotSessions::Hash, std::equal_to<>> scope;
  std::vector<std::pair<uint32_t, const std::string*>> in_store;
  struct Added {
    const std::string* session;
    int64_t ord, win;
    size_t at;  // into `data`
  };
  std::vector<Added> added;  // each turn's rows in the order stored
  std::vector<int8_t> data;
  // The vectors of `in_store` numbered one after the other: where each
  // conversation's first lies (and, last, how many there are), and where
  // each part of the scan begins and ends (parts of about equal numbers of
  // vectors, scanned side by side, each beginning at a turn's first window:
  // a turn's windows are compared by one part).
  std::vector<size_t> starts;
  std::vector<size_t> cuts;
  // The threads that brought the parts in ahead of the query and wait for
  // it to scan them (read_scan_plan_ahead); none when none were started.
  // Declared last: they read the rest, and are stopped first.
  std::unique_ptr<ScanCrew> crew;
  // Both where ScanCrew is complete (a constructor may destroy its members).
  VectorScanPlan();
  ~VectorScanPlan();
};

namespace {

std::optional<int64_t> connection_version(Db& db) {
  Stmt st = db.prepare("PRAGMA data_version");
  if (!st.next()) return std::nullopt;
  return st.int64(0);
}

// A byte of every page read ahead of a scan, a stretch of vectors of a part
// at a time.
constexpr size_t kTouchStride = 4096;
constexpr size_t kAheadStretch = 4096;

// The threads of a planned scan: what it compares was brought into the
// mapping ahead of the query (read_scan_plan_ahead) and is compared at the
// speed of memory, so it takes more of them than a snapshot's scan.
constexpr size_t kPlanScanThreads = 6;

// The conversation of `in_store` that holds the plan's vector g.
size_t conversation_at(const VectorScanPlan& plan, size_t g) {
  return static_cast<size_t>(std::upper_bound(plan.starts.begin(), plan.starts.end(), g) -
                             plan.starts.begin()) -
         1;
}

// Where in the store's run the plan's vector g lies.
size_t run_row(const VectorScanPlan& plan, size_t i, size_t g) {
  return plan.base->run.ranges[plan.in_store[i].first].begin + (g - plan.starts[i]);
}

// Numbers the plan's vectors and splits them into the parts of its scan,
// reading the store's rows (under its guard) to begin each part at a turn's
// first window. A long conversation is shared by several parts, so that none
// waits for another.
void cut_scan(VectorScanPlan& plan) {
  const VectorRun& run = plan.base->run;
  plan.starts.assign(1, 0);
  for (const auto& [k, session] : plan.in_store)
    plan.starts.push_back(plan.starts.back() + (run.ranges[k].end - run.ranges[k].begin));
  const size_t total = plan.starts.back();
  size_t parts = total < kParallelScanRows
                     ? 1
                     : std::max<size_t>(1, std::min<size_t>(kPlanScanThreads,
                                                            std::thread::hardware_concurrency()));
  plan.cuts.assign(1, 0);
  for (size_t p = 1; p < parts; p++) {
    size_t g = std::max(plan.cuts.back(), p * total / parts);
    size_t i = conversation_at(plan, g);
    size_t end = plan.starts[i + 1];
    while (g > plan.starts[i] && g < end &&
           run.rows[run_row(plan, i, g)].ord == run.rows[run_row(plan, i, g) - 1].ord)
      g++;
    if (g > plan.cuts.back() && g < total) plan.cuts.push_back(g);
  }
  plan.cuts.push_back(total);
}

// The plan, or none when there is no usable store (missing, stale or
// damaged), or a turn has vectors both in it and among those added since (the
// caller then reads the table).
std::unique_ptr<VectorScanPlan> make_scan_plan(Db& db, std::optional<std::string_view> project,
                                               bool include_unscoped) {
  if (!db.has_extension) return nullptr;
  const char* name = sqlite3_db_filename(db.get(), "main");
  if (!name || !*name) return nullptr;
  ReadTxn txn(db);  // the stamp, the conversations and the added rows of one state
  auto plan = std::make_unique<VectorScanPlan>();
  if (project) plan->project = std::string(*project);
  plan->include_unscoped = include_unscoped;
  plan->file = name;
  std::optional<int64_t> version = connection_version(db);
  if (!version) return nullptr;
  plan->version = *version;
  Stmt gen = db.prepare(
      "SELECT file_id, removals, (SELECT max(rowid) FROM vectors) FROM index_generation "
      "WHERE id = 1");
  if (!gen.next()) return nullptr;
  int64_t max_rowid = gen.column_type(2) == SQLITE_INTEGER ? gen.int64(2) : 0;
  plan->base = open_vector_cache(vector_cache_path(name), gen.int64(0), gen.int64(1), max_rowid,
                                 VectorCheck::LIST);
  if (!plan->base) return nullptr;
  const VectorBase& base = *plan->base;
  // The conversations whose vectors a removal touched since the store was
  // made are read from the table instead, and so are the vectors added since:
  // those above the store's largest rowid, or above the lowest the largest
  // rowid fell to meanwhile.
  std::unordered_set<std::string, SnapshotSessions::Hash, std::equal_to<>> removed;
  int64_t added_from = base.stamp.last_rowid;
  if (base.stamp.removals != gen.int64(1)) {
    std::optional<std::vector<std::string>> ids =
        sessions_revectored_since(db, base.stamp.removals);
    std::optional<std::optional<int64_t>> top = vector_top_since(db, base.stamp.removals);
    if (!ids || !top) return nullptr;
    removed.insert(ids->begin(), ids->end());
    if (*top) added_from = std::min(added_from, **top);
  }
  // The conversations in scope, as the statement's join sees them.
  Stmt in = project ? db.prepare(
                          "SELECT session_id FROM sessions "
                          "WHERE project_path = ?1 OR (?2 AND project_path = '')")
                    : db.prepare("SELECT session_id FROM sessions");
  if (project) in.bind(1, *project).bind(2, include_unscoped ? 1 : 0);
  auto& scope = plan->scope;
  int rc;
  while ((rc = in.step()) == SQLITE_ROW)
    if (in.column_type(0) == SQLITE_TEXT) scope.emplace(in.text_view(0));
  if (rc != SQLITE_DONE) return nullptr;
  const VectorRun& run = base.run;
  // The store's conversations in scope, in the order they lie in it.
  std::unordered_map<std::string_view, uint32_t> range_of;
  for (uint32_t k = 0; k < run.ranges.size(); k++) {
    std::string_view id = base.ids[run.ranges[k].session];
    auto s = scope.find(id);
    if (s == scope.end() || removed.count(id)) continue;
    range_of.emplace(id, k);
    plan->in_store.emplace_back(k, &*s);
  }
  auto take = [&](const std::string* session, int64_t ord, int64_t win, std::string_view blob) {
    size_t at = plan->data.size();
    plan->data.resize(at + EMBED_DIMS, 0);
    std::memcpy(plan->data.data() + at, blob.data(), std::min(blob.size(), EMBED_DIMS));
    plan->added.push_back({session, ord, win, at});
  };
  // Each turn's rows in the order stored, so that the first stored wins a
  // tie as it does in the table's order.
  Stmt whole = db.prepare(
      "SELECT ord, win, vec FROM vectors WHERE session_id = ?1 ORDER BY ord, rowid");
  for (const std::string& id : removed) {
    auto s = scope.find(id);
    if (s == scope.end()) continue;
    whole.reset();
    whole.bind(1, id);
    while ((rc = whole.step()) == SQLITE_ROW) {
      if (whole.column_type(0) != SQLITE_INTEGER || whole.column_type(1) != SQLITE_INTEGER ||
          whole.column_type(2) != SQLITE_BLOB)
        continue;
      take(&*s, whole.int64(0), whole.int64(1), whole.blob_view(2));
    }
    if (rc != SQLITE_DONE) return nullptr;
  }
  Stmt st = db.prepare("SELECT session_id, ord, win, vec FROM vectors WHERE rowid > ?1 "
                       "ORDER BY rowid");
  st.bind(1, added_from);
  // Turns added to conversations the store has: (range, turn).
  std::vector<std::pair<uint32_t, int64_t>> added_to_stored;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_INTEGER ||
        st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_BLOB)
      continue;
    auto s = scope.find(st.text_view(0));
    if (s == scope.end() || removed.count(st.text_view(0))) continue;
    int64_t ord = st.int64(1);
    if (auto r = range_of.find(*s); r != range_of.end()) added_to_stored.emplace_back(r->second, ord);
    take(&*s, ord, st.int64(2), st.blob_view(3));
  }
  if (rc != SQLITE_DONE) return nullptr;
  // A turn with vectors both in the store and among those added since is not
  // for this reading (the table was rewritten without the counter).
  if (!base.store) return plan;
  const SharedStore& store = *base.store;
  if (!store.intact()) return nullptr;
  bool twice = false;
  auto look = [&] {
    for (const auto& [k, ord] : added_to_stored) {
      const VectorRun::Range& range = run.ranges[k];
      auto first = run.rows.begin() + range.begin, last = run.rows.begin() + range.end;
      auto it = std::lower_bound(first, last, ord,
                                 [](const VectorRow& row, int64_t o) { return row.ord < o; });
      if (it != last && it->ord == ord) {
        twice = true;
        return;
      }
    }
  };
  if (!store.guarded(look) || twice) return nullptr;
  auto cut = [&] { cut_scan(*plan); };
  if (!store.guarded(cut)) return nullptr;
  return plan;
}

// Whether the rows and vectors [begin, end) of the store's run hold what the
// writer wrote (each piece checked once in the life of the mapping; the
// record beside the store spares hashing what another process found whole).
bool verify_rows(const SharedStore& store, const VectorRun& run, size_t begin, size_t end) {
  return store.verify(run.rows.data() + begin, (end - begin) * sizeof(VectorRow)) &&
         store.verify(run.data + begin * EMBED_DIMS, (end - begin) * EMBED_DIMS);
}


// Compares the query with part p of the plan's vectors where they lie in the
// mapping, under its guard, each stretch checked first (at no cost where it
// was checked already, ahead of the query). False when a piece fails its
// check or a read met the file cut.
bool scan_plan_part(const VectorScanPlan& plan, size_t p, const float* q, BestScored& best) {
  const VectorBase& base = *plan.base;
  const VectorRun& run = base.run;
  const std::vector<size_t>& cuts = plan.cuts;
  std::vector<float> sims;
  bool good = true;
  auto scan = [&] {
    for (size_t g = cuts[p], i = conversation_at(plan, g); g < cuts[p + 1]; i++) {
      const size_t to = std::min(plan.starts[i + 1], cuts[p + 1]);
      if (to == g) continue;
      const size_t from_row = run_row(plan, i, g), to_row = run_row(plan, i, to);
      if (base.store && !verify_rows(*base.store, run, from_row, to_row)) {
        good = false;
        return;
      }
      const VectorRun::Range piece{run.ranges[plan.in_store[i].first].session,
                                   static_cast<uint32_t>(from_row), static_cast<uint32_t>(to_row)};
      offer_range(run, piece, q, plan.in_store[i].second, sims, best);
      g = to;
    }
  };
  if (!base.store) {
    scan();
    return true;
  }
  return base.store->guarded(scan) && good;
}

// Checks part p of the plan's vectors from its start and brings them into
// this process's mapping, a stretch at a time, up to `limit` vectors or
// until `stop` says so (asked before each stretch). Reads a byte of every
// page: the first read of a page in a process traps (under some hypervisors
// even when the page is mapped already), which ahead of the query costs the
// time the model takes to load rather than the prompt's. A damaged piece or
// a cut file is left for the scan to find.
template <typename Stop>
void bring_in(const VectorScanPlan& plan, size_t p, size_t limit, const Stop& stop) {
  const VectorRun& run = plan.base->run;
  const SharedStore& store = *plan.base->store;
  const size_t from = plan.cuts[p], end = std::min(plan.cuts[p + 1], from + limit);
  uint64_t sum = 0;
  auto touch = [&] {
    for (size_t g = from; g < end && !stop();) {
      size_t i = conversation_at(plan, g);
      size_t to = std::min({plan.starts[i + 1], end, g + kAheadStretch});
      size_t from_row = run_row(plan, i, g), to_row = run_row(plan, i, to);
      if (!verify_rows(store, run, from_row, to_row)) return;
      const volatile unsigned char* rows =
          reinterpret_cast<const unsigned char*>(run.rows.data() + from_row);
      const volatile unsigned char* data =
          reinterpret_cast<const unsigned char*>(run.data + from_row * EMBED_DIMS);
      for (size_t at = 0; at < (to_row - from_row) * sizeof(VectorRow); at += kTouchStride)
        sum += rows[at];
      for (size_t at = 0; at < (to_row - from_row) * EMBED_DIMS; at += kTouchStride)
        sum += data[at];
      g = to;
    }
  };
  store.guarded(touch);
  static std::atomic<uint64_t> sink{0};
  sink.fetch_add(sum, std::memory_order_relaxed);
}

// Takes part p of the plan's vectors out of this process's page tables
// once scanned (they stay in the page cache): a process that scans them once
// would otherwise take every page out as it exits, after its answer and
// before its caller sees it done, one page after another; here each part's
// thread does it for its part while the answer is made.
void let_go(const VectorScanPlan& plan, size_t p) {
  const VectorRun& run = plan.base->run;
  const size_t first = plan.cuts[p], last = plan.cuts[p + 1];
  if (first == last) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto drop = [page](const void* at, size_t n) {
    uintptr_t from = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(at) + n) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  };
  // The part's conversations lie in the store in the order they are scanned:
  // one call for all of them (and for what lies between, which this process
  // never read or only brought in beside them), rather than one each, which
  // would leave the pages two conversations share and ask every processor
  // running this process to forget its translations once per conversation.
  const size_t from_row = run_row(plan, conversation_at(plan, first), first);
  const size_t to_row = run_row(plan, conversation_at(plan, last - 1), last - 1) + 1;
  drop(run.rows.data() + from_row, (to_row - from_row) * sizeof(VectorRow));
  drop(run.data + from_row * EMBED_DIMS, (to_row - from_row) * EMBED_DIMS);
}

}  // namespace

// One thread per part of a planned scan, started ahead of the query: each
// brings its part in, then waits for the query's vector and scans the part,
// so that the scan begins on threads already running rather than on threads
// made once the vector is known (which on a busy machine wait their turn
// for a processor). Roused when the model is loaded, they wait for the
// vector awake (it is one model run away). Used for one query.
class ScanCrew {
 public:
  ScanCrew(const VectorScanPlan& plan, size_t budget) : plan_(plan) {
    const size_t parts = plan.cuts.size() - 1;
    const size_t limit = budget / parts / (sizeof(VectorRow) + EMBED_DIMS);
    bests_.resize(parts);
    for (size_t p = 0; p < parts; p++) {
      try {
        threads_.emplace_back([this, p, limit] { work(p, limit); });
      } catch (const std::system_error&) {
        break;  // the parts without a thread are scanned by the caller
      }
    }
  }
  ~ScanCrew() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ScanCrew(const ScanCrew&) = delete;
  ScanCrew& operator=(const ScanCrew&) = delete;

  // The query's vector is coming: stop bringing parts in, wait awake.
  void rouse() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      roused_at_.store(now_ns(), std::memory_order_release);
    }
    wake_.notify_all();
  }

  // Scans every part for `q`; what each part found goes to `bests`. False
  // when a part found the store damaged or cut; none when the crew was used
  // already.
  std::optional<bool> run(const float* q, std::vector<BestScored>& bests) {
    if (used_) return std::nullopt;
    used_ = true;
    {
      std::lock_guard<std::mutex> lock(mu_);
      q_.store(q, std::memory_order_release);
    }
    wake_.notify_all();
    bool good = true;
    for (size_t p = threads_.size(); p < bests_.size(); p++)
      good = scan_plan_part(plan_, p, q, bests_[p]) && good;
    {
      std::unique_lock<std::mutex> lock(mu_);
      done_wake_.wait(lock, [&] { return done_ == threads_.size(); });
    }
    bests = std::move(bests_);
    return good && !damaged_.load();
  }

 private:
  void work(size_t p, size_t limit) {
    bring_in(plan_, p, limit, [this] {
      return roused_at_.load(std::memory_order_relaxed) != 0 ||
             q_.load(std::memory_order_relaxed) || cancelled_.load(std::memory_order_relaxed);
    });
    const float* q = wait_for_query();
    if (q && !scan_plan_part(plan_, p, q, bests_[p])) damaged_ = true;
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_++;
      done_wake_.notify_one();
    }
    if (q) let_go(plan_, p);
  }

  // The query's vector; none when the crew was stopped without one. Once
  // roused, awake for a while (the model run that makes the vector), then
  // asleep again.
  const float* wait_for_query() {
    for (;;) {
      if (const float* q = q_.load(std::memory_order_acquire)) return q;
      if (cancelled_.load(std::memory_order_acquire)) return nullptr;
      int64_t roused = roused_at_.load(std::memory_order_acquire);
      if (roused != 0 && now_ns() - roused < kAwakeNs) {
        std::this_thread::yield();
        continue;
      }
      std::unique_lock<std::mutex> lock(mu_);
      wake_.wait(lock, [&] {
        return cancelled_.load() || q_.load() || roused_at_.load() != roused;
      });
    }
  }

  static int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() |
           1;  // never 0, which means "not roused"
  }
  static constexpr int64_t kAwakeNs = 50'000'000;

  const VectorScanPlan& plan_;
  std::vector<BestScored> bests_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable wake_, done_wake_;
  std::atomic<const float*> q_{nullptr};
  std::atomic<int64_t> roused_at_{0};
  std::atomic<bool> cancelled_{false}, damaged_{false};
  size_t done_ = 0;
  bool used_ = false;
};

VectorScanPlan::VectorScanPlan() = default;
VectorScanPlan::~VectorScanPlan() = default;

namespace {

// The vector list of a plan: the same list as vector_list_direct gives. None
// when a piece of the store fails its check, or the file was cut or changed
// by another program while it was read. The parts are scanned by the plan's
// crew when it has one (for its first query), else side by side.
std::optional<std::vector<VectorCandidate>> run_scan_plan(VectorScanPlan& plan, const float* q) {
  const VectorBase& base = *plan.base;
  const std::vector<size_t>& cuts = plan.cuts;
  std::vector<BestScored> bests(cuts.size() - 1);
  if (base.store && !base.store->intact()) return std::nullopt;
  std::optional<bool> crewed = plan.crew ? plan.crew->run(q, bests) : std::nullopt;
  bool good = crewed.value_or(true);
  if (!crewed) {
    std::atomic<bool> damaged{false};
    side_by_side(bests.size(), [&](size_t p) {
      if (!scan_plan_part(plan, p, q, bests[p])) damaged = true;
    });
    good = !damaged;
  }
  if (!good || (base.store && !base.store->intact())) return std::nullopt;
  BestScored best;
  for (const BestScored& b : bests) best.merge(b);
  // The vectors from the table, best window of each turn (the first stored
  // on a tie, as the statement keeps it).
  struct Added {
    float similarity;
    int64_t win;
  };
  std::map<std::pair<const std::string*, int64_t>, Added> added;
  for (const VectorScanPlan::Added& a : plan.added) {
    float sim = embedding_similarity_dims(q, plan.data.data() + a.at);
    auto [it, fresh] = added.try_emplace({a.session, a.ord}, Added{sim, a.win});
    if (!fresh && sim > it->second.similarity) it->second = {sim, a.win};
  }
  for (const auto& [key, a] : added)
    if (a.similarity >= SEARCH_SIMILARITY_FLOOR)
      best.offer({a.similarity, key.first, key.second, a.win});
  std::vector<VectorCandidate> out;
  for (const Scored& c : best.sorted()) out.push_back({{*c.session, c.ord}, c.win, c.similarity});
  return out;
}

// The vector list read from the shared store beside the index, for a search
// without a snapshot (a process that answers one prompt or one query): it
// maps the store and checks and scans only the conversations in scope; the
// vectors stored since the store was made are read from the index. The same
// list as vector_list_direct gives. None when the store is missing, stale,
// damaged, or cut or rewritten by another program while it was read, or a
// turn has vectors both in it and among those added since (the caller then
// reads the table).
std::optional<std::vector<VectorCandidate>> vector_list_store(
    Db& db, const float* q, std::optional<std::string_view> project, bool include_unscoped,
    VectorScanPlan* given) {
  std::unique_ptr<VectorScanPlan> made;
  VectorScanPlan* plan = given;
  // A plan made for another file, scope or state of the index is not used.
  if (plan) {
    const char* name = sqlite3_db_filename(db.get(), "main");
    std::optional<int64_t> version = connection_version(db);
    bool same_scope = project ? plan->project == *project : !plan->project;
    if (!name || plan->file != std::string(name) || !version || *version != plan->version ||
        !same_scope || (project && plan->include_unscoped != include_unscoped))
      plan = nullptr;
  }
  if (!plan) {
    made = make_scan_plan(db, project, include_unscoped);
    if (!made) return std::nullopt;
    plan = made.get();
  }
  return run_scan_plan(*plan, q);
}

// The shared store was damaged after it was mapped: the search is made again
// on a snapshot that reads the vectors from the index (and writes the store
// anew).
void damaged_vectors(SearchReader& reader, const SearchSnapshot& snap) {
  store_found_damaged(snap);
  reader.mark_damaged();
}

std::vector<VectorCandidate> vector_list(SearchReader& reader, const std::vector<float>& q,
                                         std::optional<std::string_view> project,
                                         bool include_unscoped, VectorScanPlan* plan = nullptr) {
  const SearchSnapshot* snap = reader.snapshot();
  if (snap && snap->vectors) {
    if (std::optional<std::vector<VectorCandidate>> listed =
            vector_list_snapshot(*snap, q.data(), project, include_unscoped))
      return std::move(*listed);
    damaged_vectors(reader, *snap);
    return {};
  }
  if (std::optional<std::vector<VectorCandidate>> listed =
          vector_list_store(reader.db(), q.data(), project, include_unscoped, plan))
    return std::move(*listed);
  return vector_list_direct(reader.db(), q.data(), project, include_unscoped);
}

// ---- fusion ----

std::vector<SearchHit> fuse(SearchReader& reader, const std::vector<CandidateKey>& fulltext,
                            const std::vector<VectorCandidate>& vectors, size_t limit) {
  std::map<CandidateKey, float> score;
  auto add = [&](const CandidateKey& key, size_t rank) {
    float denominator = (static_cast<float>(rank) + SEARCH_FUSION_CONSTANT) + 1.0f;
    score[key] += 1.0f / denominator;
  };
  std::map<CandidateKey, int64_t> windows;
  for (size_t r = 0; r < fulltext.size(); r++) add(fulltext[r], r);
  for (size_t r = 0; r < vectors.size(); r++) {
    add(vectors[r].key, r);
    windows.emplace(vectors[r].key, vectors[r].win);
  }
  std::vector<std::pair<float, CandidateKey>> ranked;
  for (auto& [key, s] : score) ranked.push_back({s, key});
  // Best score first; the map's key order (session id byte-wise, then turn)
  // breaks ties, kept by the stable sort.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<CandidateKey> keys;
  for (auto& r : ranked) keys.push_back(std::move(r.second));
  return assemble_hits(reader.db(), reader, std::move(keys),
                       std::set<CandidateKey>(fulltext.begin(), fulltext.end()), std::move(windows),
                       limit);
}

std::vector<CandidateKey> keys_of(const std::vector<FulltextRow>& rows) {
  std::vector<CandidateKey> out;
  for (const FulltextRow& r : rows) out.push_back(r.key);
  return out;
}

// How much of the vectors a search wants in memory: all of them for a search
// over everything; for one project, only once the file has been searched
// before (a process searching once reads the project's vectors directly).
SnapshotPart vectors_part(std::optional<std::string_view> project) {
  return project ? SnapshotPart::ON_REUSE : SnapshotPart::BUILD;
}

// Runs a search against a snapshot and, when the index turned out to change
// meanwhile (or disagree with it), once more on the connection alone.
// A snapshot whose shared store turned out damaged is made once more, its
// vectors read from the index.
template <typename Fn>
auto with_reader(Db& db, SnapshotPart rows, SnapshotPart vectors, Fn fn) {
  for (int attempt = 0; attempt < 2; attempt++) {
    std::shared_ptr<const SearchSnapshot> snap = search_snapshot(db, rows, vectors);
    SearchReader reader(db, snap);
    auto result = fn(reader);
    if (reader.confirm()) return result;
    if (!reader.found_damage()) break;
  }
  SearchReader direct(db, nullptr);
  return fn(direct);
}

}  // namespace

std::vector<std::string> query_terms(std::string_view query) {
  // Punctuation inside a word separates its parts, as the index's tokenizer
  // separated them when the turn was stored ("phx.server" was stored as phx,
  // server): dropping it instead would glue the parts into a word no turn
  // holds. The parts stay one phrase, so they must occur together and in order.
  //
  // Every term costs the full-text query a posting list and the excerpts a
  // pass: a query pasted from a file of a megabyte held a search for minutes.
  // A repeated term adds nothing to what matches, and words past the first
  // SEARCH_MAX_TERMS distinct ones are ignored (the words are walked one at a
  // time, so a huge query is never split whole).
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;  // the terms kept, ASCII letters lowered
  auto known = [&](const std::string& term) { return !seen.insert(ascii_lower(term)).second; };
  size_t i = 0;
  while (i < query.size() && out.size() < SEARCH_MAX_TERMS) {
    size_t start = i;
    char32_t c = utf8_next(query, i);
    if (is_unicode_space(c)) continue;
    size_t end = i;
    while (end < query.size()) {
      size_t next = end;
      if (is_unicode_space(utf8_next(query, next))) break;
      end = next;
    }
    i = end;
    std::string_view word = query.substr(start, end - start);
    std::string term;  // the word's parts, one blank between two
    std::string part;
    bool alphanumeric = false;  // the part holds a letter or digit
    bool beyond_ascii = false;  // the part holds a character left to the tokenizer
    bool any_alphanumeric = false;  // some part of the term does
    auto end_part = [&] {
      // A part the tokenizer may take for a word stays, or the phrase would
      // join the words on either side of it, which the turn does not.
      if (alphanumeric || beyond_ascii) {
        if (!term.empty()) term += ' ';
        term += part;
      }
      any_alphanumeric = any_alphanumeric || alphanumeric;
      part.clear();
      alphanumeric = beyond_ascii = false;
    };
    for (size_t k = 0; k < word.size();) {
      size_t at = k;
      char32_t w = utf8_next(word, k);
      if (w == '-') {
        part += '-';
      } else if (is_word_char(w)) {
        part.append(word.substr(at, k - at));
        alphanumeric = true;
      } else if (w > 0x9f && w != 0xfffd) {
        // Beyond ASCII the index's tokenizer has its own idea of a word: it
        // keeps characters unassigned in its Unicode version, private-use
        // ones and some marks inside a token ("\u0530stanbul" is one token,
        // "cafe\u0301" reads as "cafe"). Cutting the part there would look
        // for words no turn holds; left in the phrase, the tokenizer cuts it
        // as it cut the turn. Only C1 controls and malformed bytes separate.
        part.append(word.substr(at, k - at));
        beyond_ascii = true;
      } else {
        end_part();
      }
    }
    end_part();
    if (any_alphanumeric && !known(term)) out.push_back(std::move(term));
  }
  return out;
}

std::string fulltext_query(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += ' ';
    out += '"';
    out += t;
    out += '"';
  }
  return out;
}

std::vector<FulltextCandidate> fulltext_candidates(Db& db, std::string_view query,
                                                   std::optional<std::string_view> project) {
  std::vector<std::string> terms = query_terms(query);
  if (terms.empty()) return {};
  return with_reader(db, SnapshotPart::BUILD, SnapshotPart::NONE, [&](SearchReader& r) {
    std::vector<FulltextCandidate> out;
    for (FulltextRow& row : fulltext_rows(r, terms, project)) {
      std::string excerpt;
      if (r.excerpt(row.key, excerpt)) out.push_back({std::move(row.key), std::move(excerpt)});
    }
    return out;
  });
}

std::vector<VectorCandidate> semantic_candidates(Db& db, const EmbeddingModel& model,
                                                 std::string_view query,
                                                 std::optional<std::string_view> project,
                                                 bool include_unscoped, VectorScanPlan* plan) {
  if (plan && plan->crew) plan->crew->rouse();
  std::optional<std::vector<float>> q = embed_query(model, query);
  if (!q) return {};
  return with_reader(db, SnapshotPart::NONE, vectors_part(project), [&](SearchReader& r) {
    return vector_list(r, *q, project, include_unscoped, plan);
  });
}

std::shared_ptr<VectorScanPlan> plan_vector_scan(Db& db, std::optional<std::string_view> project,
                                                 bool include_unscoped) {
  return make_scan_plan(db, project, include_unscoped);
}

void read_scan_plan_ahead(VectorScanPlan& plan, size_t budget) {
  if (!plan.base || !plan.base->store || plan.in_store.empty() || plan.crew) return;
  plan.crew = std::make_unique<ScanCrew>(plan, budget);
}

std::vector<std::string> planned_conversations(const VectorScanPlan& plan, size_t most) {
  std::vector<std::pair<size_t, size_t>> by_size;  // (vectors, place in in_store)
  for (size_t i = 0; i + 1 < plan.starts.size(); i++)
    by_size.emplace_back(plan.starts[i + 1] - plan.starts[i], i);
  most = std::min(most, by_size.size());
  std::partial_sort(by_size.begin(), by_size.begin() + most, by_size.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (size_t k = 0; k < most; k++) out.push_back(*plan.in_store[by_size[k].second].second);
  return out;
}

std::vector<SearchHit> fused_hits(Db& db, const std::vector<FulltextCandidate>& fulltext,
                                  const std::vector<VectorCandidate>& vectors, size_t limit) {
  if (limit == 0 || (fulltext.empty() && vectors.empty())) return {};
  std::vector<CandidateKey> keys;
  std::map<CandidateKey, std::string> excerpts;
  for (const FulltextCandidate& c : fulltext) {
    keys.push_back(c.key);
    excerpts.emplace(c.key, c.excerpt);
  }
  return with_reader(db, SnapshotPart::BUILD, SnapshotPart::NONE, [&](SearchReader& r) {
    r.give_excerpts(excerpts);
    return fuse(r, keys, vectors, limit);
  });
}

std::vector<SearchHit> hybrid_search(Db& db, const EmbeddingModel* model, std::string_view query,
                                     std::optional<std::string_view> project, size_t limit) {
  if (limit == 0) return {};
  std::vector<std::string> terms = query_terms(query);
  // The query is embedded once, when first needed: on the helper thread
  // below, or on this one.
  std::optional<std::vector<float>> q;
  bool embedded = false;
  auto embed = [&] {
    if (!std::exchange(embedded, true) && model) q = embed_query(*model, query);
    return q.has_value();
  };
  if (terms.empty() && !embed()) return {};
  SnapshotPart vectors = model ? vectors_part(project) : SnapshotPart::NONE;
  return with_reader(db, SnapshotPart::BUILD, vectors, [&](SearchReader& r) {
    // With the vectors in memory, the query is embedded and compared with
    // them on a helper thread while this one makes the full-text list on the
    // connection: a query of several common words costs about the slower of
    // the two lists, not both.
    const SearchSnapshot* snap = r.snapshot();
    bool in_memory = model && snap && snap->vectors;
    std::vector<FulltextRow> fulltext;
    std::optional<std::vector<VectorCandidate>> scanned;
    side_by_side(in_memory ? 2 : 1, [&](size_t part) {
      if (part == 0)
        fulltext = fulltext_rows(r, terms, project);
      else if (embed())
        scanned = vector_list_snapshot(*snap, q->data(), project, false);
    });
    std::vector<VectorCandidate> vectors;
    if (!in_memory) {
      if (embed()) vectors = vector_list(r, *q, project, false);
    } else if (scanned) {
      vectors = std::move(*scanned);
    } else if (q) {
      damaged_vectors(r, *snap);
    }
    return fuse(r, keys_of(fulltext), vectors, limit);
  });
}

}  // namespace vorn
