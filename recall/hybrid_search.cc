/*
 * Finds the stored conversation turns that best match a query, either by full-text rank over the
 * messages table, by embedding similarity over stored vectors, or by both fused through reciprocal
 * rank. Each search reads through a SearchReader, which answers from an index snapshot where one
 * exists and otherwise from the connection, caching its lookups for that search. A read that
 * contradicts the snapshot marks the reader broken, and with_reader then repeats the whole search
 * once without the snapshot. Candidates are keyed by session id and turn position, filtered by
 * project scope, and capped at SEARCH_LIST_CANDIDATES per list before fusion.
 */
#include "recall/hybrid_search.h"

#include <algorithm>
#include <map>
#include <memory>

#include "index/sessions.h"
#include "index/utf8.h"
#include "recall/fts_rank.h"
#include "recall/search_cache.h"
#include "recall/word_chars.h"
#include "recall/wordpiece.h"

namespace vorn {

namespace {

// A conversation as the searches' joins see it.
struct JoinInfo {
  // has_row is false when the id names no sessions row. path is filled only when path_is_text. As
  // a view it borrows from the snapshot or the reader's cache, so it must not outlive the reader.
  bool has_row = false;
  bool path_is_text = false;
  std::string_view path;
};

// A conversation with no sessions row is never in scope, and with no project every other one is.
// With a project, a path that is not text never matches, and an empty path matches only when
// include_unscoped is set.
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
  // A null snapshot sends every lookup to the database, and confirm() is then always true.
  SearchReader(Db& db, std::shared_ptr<const SearchSnapshot> snapshot)
      : db_(db), snap_(std::move(snapshot)) {}

  Db& db() { return db_; }
  const SearchSnapshot* snapshot() const { return snap_.get(); }

  // True when the answers stand: no snapshot, or one that held throughout.
  bool confirm() const { return !snap_ || (!broken_ && search_snapshot_current(*snap_)); }

  // Rowid arithmetic on the snapshot is used only when it has rows flagged as trusted spans;
  // otherwise each row lookup queries the messages table.
  bool rows_trusted() const { return snap_ && snap_->rows && snap_->rows->spans_trusted; }

  // With a snapshot, the answer comes from its session arrays, and an unknown id gives an
  // all-false JoinInfo. Without one, each id is queried once and kept in joins_, whose nodes never
  // move, so the returned path view stays valid while the reader lives.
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
        // A NULL or other non-text project_path leaves path empty with path_is_text false, which
        // in_scope tells apart from an empty text path.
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
    // Snapshot answers and absent rows leave readable true.
    readable = true;
    if (rows_trusted()) {
      if (std::optional<size_t> at = snap_->rows->find(rowid))
        return snap_->sessions->ids[snap_->rows->session[*at]];
      return std::nullopt;
    }
    // The statement is prepared on first use and then reused; reset clears the previous step
    // before the new bind.
    if (!row_session_.valid())
      row_session_ = db_.prepare("SELECT session_id FROM messages WHERE rowid = ?1");
    row_session_.reset();
    row_session_.bind(1, rowid);
    if (!row_session_.next()) return std::nullopt;
    int type = row_session_.column_type(0);
    // NULL and blob ids join no conversation. An integer or real id comes back in its text form
    // with readable false.
    if (type == SQLITE_NULL || type == SQLITE_BLOB) return std::nullopt;
    readable = type == SQLITE_TEXT;
    return row_session_.text(0);
  }

  // The turn position of a row within its conversation.
  std::optional<int64_t> ord_of(const std::string& session_id, int64_t rowid) {
    // Trusted rows of a conversation form one run starting at first_row, so the turn is the
    // rowid's offset. For example, first_row 100 and rowid 103 give turn 3, and offsets outside 0
    // to turns-1 give none.
    if (rows_trusted()) {
      std::optional<uint32_t> s = snap_->sessions->find(session_id);
      if (!s) return std::nullopt;
      int64_t ord = rowid - snap_->sessions->first_row[*s];
      if (ord < 0 || ord >= snap_->sessions->turns[*s]) return std::nullopt;
      return ord;
    }
    // Otherwise the turn is the row's index among the conversation's rowids. lower_bound needs
    // them ascending, and a rowid not among them gives none.
    const std::vector<int64_t>& ids = rowids(session_id);
    auto it = std::lower_bound(ids.begin(), ids.end(), rowid);
    if (it == ids.end() || *it != rowid) return std::nullopt;
    return it - ids.begin();
  }

  // Maps the candidate's turn back to a rowid, the inverse of ord_of, then reads the row and
  // checks that it still belongs to the candidate's conversation.
  bool turn(const CandidateKey& key, std::string& role, std::string& body) override {
    int64_t rowid = 0;
    if (rows_trusted()) {
      std::optional<uint32_t> s = snap_->sessions->find(key.session_id);
      if (!s || key.ord < 0 || key.ord >= snap_->sessions->turns[*s]) return false;
      rowid = snap_->sessions->first_row[*s] + key.ord;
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
      // A missing or reassigned row counts as a disagreement only when the rowid came from the
      // snapshot; via the connection it just means no turn. Once set, broken_ stays set.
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

  void mark_broken() { broken_ = true; }

 private:
  struct Direct {
    bool has_row = false;
    bool path_is_text = false;
    std::string path;
  };

  // A conversation's rowids, read once per search.
  const std::vector<int64_t>& rowids(const std::string& session_id) {
    // Entries are never erased, so the references handed out stay valid as more conversations are
    // added.
    auto it = rowids_.find(session_id);
    if (it == rowids_.end()) it = rowids_.emplace(session_id, session_rowids(db_, session_id)).first;
    return it->second;
  }

  Db& db_;
  std::shared_ptr<const SearchSnapshot> snap_;
  bool broken_ = false;
  // std::less<> lets string_view ids find these std::string keys without building a string.
  std::map<std::string, Direct, std::less<>> joins_;
  std::map<std::string, std::vector<int64_t>, std::less<>> rowids_;
  Stmt row_session_;
  Stmt turn_;
};

// ---- full-text list ----

std::vector<FulltextCandidate> fulltext_list(SearchReader& reader,
                                             const std::vector<std::string>& terms,
                                             std::optional<std::string_view> project) {
  // No terms means no query. An empty list also comes back when rank_matches gives nothing.
  if (terms.empty()) return {};
  std::string query = fulltext_query(terms);
  RowTokenCounts counts;
  const SearchSnapshot* snap = reader.snapshot();
  // Per-row token counts go to rank_matches only when the snapshot has rows.
  if (snap && snap->rows) counts = {snap->rows->rowids, snap->rows->tokens};
  std::optional<std::vector<RankedRow>> ranked =
      rank_matches(reader.db(), query, terms, snap && snap->rows ? &counts : nullptr);
  if (!ranked) return {};

  // Best bm25 first; rows of equal score in the order FTS5 gives them
  // (ascending rowid). The rows are taken in that order until 60 join a
  // conversation in scope, which is what ordering the joined and filtered
  // rows and keeping the first 60 gives.
  std::vector<RankedRow>& heap = *ranked;
  // With this comparator, the heap's top is the row that comes after no other: the lowest score,
  // then the lowest rowid. Scores -3 at rowid 9, -3 at rowid 4 and -1 at rowid 2 pop as 4, 9, 2.
  // Popping lazily orders only as many rows as are taken.
  auto after = [](const RankedRow& a, const RankedRow& b) {
    return a.score > b.score || (a.score == b.score && a.rowid > b.rowid);
  };
  std::make_heap(heap.begin(), heap.end(), after);
  struct Taken {
    int64_t rowid;
    std::string session_id;
    bool readable;
  };
  std::vector<Taken> taken;
  while (taken.size() < SEARCH_LIST_CANDIDATES && !heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    int64_t rowid = heap.back().rowid;
    heap.pop_back();
    bool readable = true;
    std::optional<std::string> session = reader.row_session(rowid, readable);
    // Rows with no joinable conversation, or outside the project, are skipped without using one of
    // the slots.
    if (!session || !in_scope(reader.join_info(*session), project, false)) continue;
    taken.push_back({rowid, std::move(*session), readable});
  }

  std::vector<FulltextCandidate> out;
  // snippet() needs the MATCH to be repeated, and it also confirms that the row still matches the
  // query.
  Stmt st = reader.db().prepare(
      "SELECT session_id, snippet(messages, 2, '«', '»', '…', 18) FROM messages "
      "WHERE messages MATCH ?1 AND rowid = ?2");
  for (Taken& t : taken) {
    // A row whose session id is not stored as text used a slot above but yields no candidate.
    if (!t.readable) continue;
    st.reset();
    st.bind(1, query).bind(2, t.rowid);
    if (!st.next()) continue;
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_TEXT) continue;
    if (st.text_view(0) != t.session_id) {
      // The snapshot placed this row in another conversation.
      reader.mark_broken();
      continue;
    }
    // A row that the turn lookup cannot place is dropped.
    std::optional<int64_t> ord = reader.ord_of(t.session_id, t.rowid);
    if (!ord) continue;
    out.push_back({{std::move(t.session_id), *ord}, st.text(1)});
  }
  return out;
}

// ---- vector list ----

struct Scored {
  float similarity;
  uint32_t session;  // rank of the session id, byte-wise
  int64_t ord;
  // win is the embedding window whose vector gave the similarity.
  int64_t win;
};

// Higher similarity first, then lower session rank, then earlier turn, so equal similarities come
// out in a fixed order.
bool scored_before(const Scored& a, const Scored& b) {
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  if (a.session != b.session) return a.session < b.session;
  return a.ord < b.ord;
}

// Sorts only the kept prefix of at most SEARCH_LIST_CANDIDATES; an empty input gives an empty
// list.
std::vector<Scored> best_scored(std::vector<Scored> all) {
  size_t keep = std::min(all.size(), SEARCH_LIST_CANDIDATES);
  std::partial_sort(all.begin(), all.begin() + keep, all.end(), scored_before);
  all.resize(keep);
  return all;
}

std::vector<VectorCandidate> vector_list_snapshot(const SearchSnapshot& snap, const float* q,
                                                  std::optional<std::string_view> project,
                                                  bool include_unscoped) {
  const SnapshotSessions& sessions = *snap.sessions;
  const SnapshotVectors& vectors = *snap.vectors;
  std::vector<Scored> all;
  for (uint32_t s = 0; s < sessions.ids.size(); s++) {
    if (vectors.begin[s] == vectors.end[s]) continue;
    JoinInfo info{sessions.has_row[s] != 0, sessions.path_is_text[s] != 0,
                  sessions.project_path[s]};
    if (!in_scope(info, project, include_unscoped)) continue;
    // A conversation's vector rows must be grouped by turn. The inner loop consumes every
    // consecutive row with the same ord and leaves i at the next turn's first row, which is why
    // the outer loop has no step.
    for (uint32_t i = vectors.begin[s]; i < vectors.end[s];) {
      int64_t ord = vectors.rows[i].ord;
      // Row i's vector starts at i times EMBED_DIMS in data, with the product taken in size_t.
      float best = embedding_similarity_dims(q, &vectors.data[size_t{i} * EMBED_DIMS]);
      int64_t win = vectors.rows[i].win;
      for (i++; i < vectors.end[s] && vectors.rows[i].ord == ord; i++) {
        float sim = embedding_similarity_dims(q, &vectors.data[size_t{i} * EMBED_DIMS]);
        // An equal similarity keeps the window read first.
        if (sim > best) {
          best = sim;
          win = vectors.rows[i].win;
        }
      }
      // A turn whose best window falls below SEARCH_SIMILARITY_FLOOR never becomes a candidate.
      if (best >= SEARCH_SIMILARITY_FLOOR) all.push_back({best, s, ord, win});
    }
  }
  std::vector<VectorCandidate> out;
  for (const Scored& c : best_scored(std::move(all)))
    out.push_back({{sessions.ids[c.session], c.ord}, c.win, c.similarity});
  return out;
}

std::vector<VectorCandidate> vector_list_direct(Db& db, const float* q,
                                                std::optional<std::string_view> project,
                                                bool include_unscoped) {
  // A NULL ?1 disables the project filter, and ?2 admits sessions whose project_path is the empty
  // string. The inner join drops vectors whose session has no sessions row, matching in_scope.
  Stmt st = db.prepare(
      "SELECT v.session_id, v.ord, v.win, v.vec FROM vectors v "
      "JOIN sessions s ON s.session_id = v.session_id "
      "WHERE ?1 IS NULL OR s.project_path = ?1 OR (?2 AND s.project_path = '')");
  if (project) st.bind(1, *project);
  else st.bind_null(1);
  st.bind(2, include_unscoped ? 1 : 0);
  struct Best {
    float similarity;
    int64_t win;
  };
  std::map<CandidateKey, Best> best;
  int8_t stored[EMBED_DIMS];
  while (st.next()) {
    // Rows with an unexpected column type are skipped rather than coerced.
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_INTEGER ||
        st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_BLOB)
      continue;
    std::string_view blob = st.blob_view(3);
    // The buffer is reused, so it is zeroed for each row. A blob of 10 bytes fills the first 10
    // values and the rest read as zero; a longer blob is cut at EMBED_DIMS.
    std::fill(std::begin(stored), std::end(stored), 0);
    std::copy_n(blob.data(), std::min(blob.size(), EMBED_DIMS), stored);
    float sim = embedding_similarity_dims(q, stored);
    if (sim < SEARCH_SIMILARITY_FLOOR) continue;
    CandidateKey key{st.text(0), st.int64(1)};
    // A turn with several windows keeps its highest similarity; on equal similarity, the window
    // read first stays.
    auto [it, fresh] = best.try_emplace(std::move(key), Best{sim, st.int64(2)});
    if (!fresh && sim > it->second.similarity) it->second = {sim, st.int64(2)};
  }
  // The map is in key order, so a running number is the session's byte-wise
  // rank.
  std::vector<Scored> all;
  std::vector<const std::string*> ids;
  for (const auto& [key, b] : best) {
    // ids holds one pointer per distinct session, into keys of best, which stay valid for the loop
    // below.
    if (ids.empty() || *ids.back() != key.session_id) ids.push_back(&key.session_id);
    all.push_back({b.similarity, static_cast<uint32_t>(ids.size() - 1), key.ord, b.win});
  }
  std::vector<VectorCandidate> out;
  for (const Scored& c : best_scored(std::move(all)))
    out.push_back({{*ids[c.session], c.ord}, c.win, c.similarity});
  return out;
}

// The query's vector, or none when the model gives nothing.
std::optional<std::vector<float>> embed_query(const EmbeddingModel& model, std::string_view query) {
  // The query is encoded to at most EMBED_WINDOW_TOKENS tokens and embedded as one window. The
  // result is padded with zeros or cut so that q.data() holds exactly EMBED_DIMS values.
  std::vector<uint32_t> ids = wordpiece_encode(query, EMBED_WINDOW_TOKENS);
  std::optional<std::vector<float>> v = embed_window(model, ids);
  if (v) v->resize(EMBED_DIMS, 0.0f);
  return v;
}

std::vector<VectorCandidate> vector_list(SearchReader& reader, const std::vector<float>& q,
                                         std::optional<std::string_view> project,
                                         bool include_unscoped) {
  const SearchSnapshot* snap = reader.snapshot();
  // A snapshot taken without vectors falls back to scanning the vectors table.
  if (snap && snap->vectors) return vector_list_snapshot(*snap, q.data(), project, include_unscoped);
  return vector_list_direct(reader.db(), q.data(), project, include_unscoped);
}

// ---- fusion ----

std::vector<SearchHit> fuse(SearchReader& reader, const std::vector<FulltextCandidate>& fulltext,
                            const std::vector<VectorCandidate>& vectors, size_t limit) {
  std::map<CandidateKey, float> score;
  // Each list adds 1/(rank + C + 1) to a key, with rank counted from 0 and C being
  // SEARCH_FUSION_CONSTANT. A turn at rank 0 in the full-text list and rank 2 in the vector list
  // scores 1/(C+1) + 1/(C+3), above a turn at rank 0 in only one list.
  auto add = [&](const CandidateKey& key, size_t rank) {
    float denominator = (static_cast<float>(rank) + SEARCH_FUSION_CONSTANT) + 1.0f;
    score[key] += 1.0f / denominator;
  };
  std::map<CandidateKey, std::string> excerpts;
  std::map<CandidateKey, int64_t> windows;
  for (size_t r = 0; r < fulltext.size(); r++) {
    add(fulltext[r].key, r);
    // emplace keeps the first excerpt for a key, and a key listed twice in one list is scored
    // twice.
    excerpts.emplace(fulltext[r].key, fulltext[r].excerpt);
  }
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
  // reader also serves as the TurnSource, so turns read through it get the same snapshot checks as
  // the lists.
  return assemble_hits(reader.db(), reader, std::move(keys), std::move(excerpts),
                       std::move(windows), limit);
}

// Runs a search against a snapshot and, when the index turned out to change
// meanwhile (or disagree with it), once more on the connection alone.
template <typename Fn>
auto with_reader(Db& db, bool rows, bool vectors, Fn fn) {
  {
    // The first attempt has its own scope, so its snapshot, cached lookups and statements are
    // released before the retry. A reader without a snapshot always confirms, so fn runs at most
    // twice, and the first result is discarded when the snapshot went stale or disagreed.
    std::shared_ptr<const SearchSnapshot> snap = search_snapshot(db, rows, vectors);
    SearchReader reader(db, snap);
    auto result = fn(reader);
    if (reader.confirm()) return result;
  }
  SearchReader direct(db, nullptr);
  return fn(direct);
}

}  // namespace

// Each word keeps only its hyphens and word characters, copied as their UTF-8 bytes. A word with
// no word character, such as "--", gives no term.
std::vector<std::string> query_terms(std::string_view query) {
  std::vector<std::string> out;
  for (std::string_view word : split_words(query)) {
    std::string term;
    bool alphanumeric = false;
    for (size_t i = 0; i < word.size();) {
      size_t at = i;
      char32_t c = utf8_next(word, i);
      if (c == '-') {
        term += '-';
      } else if (is_word_char(c)) {
        term.append(word.substr(at, i - at));
        alphanumeric = true;
      }
    }
    if (alphanumeric) out.push_back(std::move(term));
  }
  return out;
}

// Quoting makes FTS5 read each term as a phrase rather than as query syntax, and the space between
// quoted phrases requires all of them.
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
  // Only the snapshot's rows are requested, since fulltext_list reads no vectors.
  return with_reader(db, true, false,
                     [&](SearchReader& r) { return fulltext_list(r, terms, project); });
}

std::vector<VectorCandidate> semantic_candidates(Db& db, const EmbeddingModel& model,
                                                 std::string_view query,
                                                 std::optional<std::string_view> project,
                                                 bool include_unscoped) {
  // The query is embedded before any reader exists, so a retry reuses the same vector.
  std::optional<std::vector<float>> q = embed_query(model, query);
  if (!q) return {};
  return with_reader(db, false, true, [&](SearchReader& r) {
    return vector_list(r, *q, project, include_unscoped);
  });
}

std::vector<SearchHit> fused_hits(Db& db, const std::vector<FulltextCandidate>& fulltext,
                                  const std::vector<VectorCandidate>& vectors, size_t limit) {
  if (limit == 0 || (fulltext.empty() && vectors.empty())) return {};
  return with_reader(db, true, false,
                     [&](SearchReader& r) { return fuse(r, fulltext, vectors, limit); });
}

std::vector<SearchHit> hybrid_search(Db& db, const EmbeddingModel* model, std::string_view query,
                                     std::optional<std::string_view> project, size_t limit) {
  if (limit == 0) return {};
  std::vector<std::string> terms = query_terms(query);
  std::optional<std::vector<float>> q;
  if (model) q = embed_query(*model, query);
  if (terms.empty() && !q) return {};
  // Both lists come from one reader, so a disagreement found by either reruns both. Vectors are
  // requested from the snapshot only when the query was embedded, and neither list admits unscoped
  // conversations.
  return with_reader(db, true, q.has_value(), [&](SearchReader& r) {
    std::vector<FulltextCandidate> fulltext = fulltext_list(r, terms, project);
    std::vector<VectorCandidate> vectors;
    if (q) vectors = vector_list(r, *q, project, false);
    return fuse(r, fulltext, vectors, limit);
  });
}

}  // namespace vorn
