// The search against a direct, literal evaluation of its definition: the
// joined full-text statement ordered by bm25 with its LIMIT, rowids numbered by
// reading each conversation whole, every stored vector read through the join,
// and hits assembled from whole conversations. Whatever the search does to be
// fast (in-memory snapshots, its own bm25, taking rows in order until enough
// pass the join) must give exactly these results.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "index/fingerprints.h"
#include "index/index_db.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "recall/embed/wordpiece.h"
#include "recall/search/fts_rank.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/query_terms.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_writers.h"
#include "recall/search/stores/vector_cache.h"
#include "recall/search/tests/search_corpus.h"
#include "recall/text/machine_text.h"
#include "tests/models/test_models.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using Scope = std::optional<std::string>;

void bind_scope(Stmt& st, int i, const Scope& scope) {
  if (scope)
    st.bind(i, *scope);
  else
    st.bind_null(i);
}

std::vector<FulltextCandidate> literal_fulltext(Db& db, std::string_view query,
                                                const Scope& scope) {
  std::vector<std::string> terms = query_terms(query);
  if (terms.empty()) return {};
  Stmt st = db.prepare(
      "SELECT m.session_id, m.rowid, snippet(messages, 2, '«', '»', '…', 18)\n"
      "FROM messages m\n"
      "JOIN sessions s ON s.session_id = m.session_id\n"
      "WHERE messages MATCH ?1 AND (?2 IS NULL OR s.project_path = ?2)\n"
      "ORDER BY bm25(messages)\n"
      "LIMIT ?3");
  st.bind(1, fulltext_query(terms));
  bind_scope(st, 2, scope);
  st.bind(3, 60);
  std::map<std::string, std::vector<int64_t>> numbering;
  std::vector<FulltextCandidate> out;
  while (st.next()) {
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(2) != SQLITE_TEXT) continue;
    std::string session = st.text(0);
    if (!numbering.count(session)) {
      Stmt ids = db.prepare("SELECT rowid FROM messages WHERE session_id = ?1 ORDER BY rowid");
      ids.bind(1, session);
      while (ids.next()) numbering[session].push_back(ids.int64(0));
    }
    const std::vector<int64_t>& ids = numbering[session];
    auto it = std::find(ids.begin(), ids.end(), st.int64(1));
    if (it == ids.end()) continue;
    out.push_back({{session, it - ids.begin()}, st.text(2)});
  }
  return out;
}

std::vector<VectorCandidate> literal_vectors(Db& db, const EmbeddingModel& model,
                                             std::string_view query, const Scope& scope,
                                             bool include_unscoped) {
  std::vector<uint32_t> ids = wordpiece_encode(query);
  if (ids.size() > 126) ids.resize(126);
  std::vector<uint32_t> framed = {101};
  framed.insert(framed.end(), ids.begin(), ids.end());
  framed.push_back(102);
  std::optional<std::vector<float>> q = embed_ids(model, framed);
  if (!q) return {};
  Stmt st = db.prepare(
      "SELECT v.session_id, v.ord, v.win, v.vec\n"
      "FROM vectors v\n"
      "JOIN sessions s ON s.session_id = v.session_id\n"
      "WHERE ?1 IS NULL OR s.project_path = ?1 OR (?2 AND s.project_path = '')");
  bind_scope(st, 1, scope);
  st.bind(2, include_unscoped ? 1 : 0);
  std::map<CandidateKey, std::pair<float, int64_t>> best;
  while (st.next()) {
    std::string_view blob = st.blob_view(3);
    std::vector<int8_t> v(blob.begin(), blob.end());
    float sim = embedding_similarity(*q, v);
    if (sim < 0.25f) continue;
    CandidateKey key{st.text(0), st.int64(1)};
    auto it = best.find(key);
    if (it == best.end() || sim > it->second.first) best[key] = {sim, st.int64(2)};
  }
  std::vector<VectorCandidate> all;
  for (const auto& [key, b] : best) all.push_back({key, b.second, b.first});
  std::sort(all.begin(), all.end(), [](const VectorCandidate& a, const VectorCandidate& b) {
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    return a.key < b.key;
  });
  if (all.size() > 60) all.resize(60);
  return all;
}

std::vector<SearchHit> literal_search(Db& db, const EmbeddingModel* model, std::string_view query,
                                      const Scope& scope, size_t limit) {
  std::vector<FulltextCandidate> ft = literal_fulltext(db, query, scope);
  std::vector<VectorCandidate> vc;
  if (model) vc = literal_vectors(db, *model, query, scope, false);
  std::map<CandidateKey, float> score;
  for (size_t r = 0; r < ft.size(); r++) score[ft[r].key] += 1.0f / ((r + 60.0f) + 1.0f);
  for (size_t r = 0; r < vc.size(); r++) score[vc[r].key] += 1.0f / ((r + 60.0f) + 1.0f);
  std::vector<CandidateKey> keys;
  for (const auto& [key, s] : score) keys.push_back(key);
  std::stable_sort(keys.begin(), keys.end(), [&](const CandidateKey& a, const CandidateKey& b) {
    return score[a] > score[b];
  });

  std::map<std::string, std::vector<Turn>> turn_cache;
  std::vector<WordSet> kept;
  std::vector<SearchHit> hits;
  for (const CandidateKey& key : keys) {
    if (hits.size() >= limit) break;
    if (!turn_cache.count(key.session_id)) {
      Stmt st = db.prepare("SELECT role, body FROM messages WHERE session_id = ?1 ORDER BY rowid");
      st.bind(1, key.session_id);
      while (st.next()) turn_cache[key.session_id].push_back({st.text(0), st.text(1)});
    }
    const std::vector<Turn>& turns = turn_cache[key.session_id];
    if (key.ord >= static_cast<int64_t>(turns.size())) continue;
    const Turn& turn = turns[key.ord];
    if (is_machine_text(turn.body)) continue;
    WordSet words = word_set(turn.body);
    bool repeated = false;
    for (const WordSet& k : kept) repeated = repeated || word_overlap(words, k) >= 0.8f;
    if (repeated) continue;
    kept.push_back(words);
    int64_t win = 0;
    for (const VectorCandidate& v : vc)
      if (v.key == key) win = v.win;
    SearchHit hit;
    hit.passage = passage_window(turn.body, win);
    hit.snippet = hit.passage;
    for (const FulltextCandidate& f : ft)
      if (f.key == key) hit.snippet = f.excerpt;
    Stmt st = db.prepare(
        "SELECT source, title, project, project_path, ended_at FROM sessions "
        "WHERE session_id = ?1");
    st.bind(1, key.session_id);
    if (!st.next()) continue;
    hit.source = st.text(0);
    hit.title = st.text(1);
    hit.project = st.text(2);
    hit.project_path = st.text(3);
    hit.ended_at = st.int64(4);
    hit.session_id = key.session_id;
    hit.ord = key.ord;
    hit.role = turn.role;
    hits.push_back(hit);
  }
  return hits;
}

}  // namespace

void PrintTo(const SearchHit& h, std::ostream* os) {
  *os << h.session_id << "#" << h.ord << " [" << h.role << "] " << h.passage << " | " << h.snippet;
}

namespace {

std::string describe(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const SearchHit& h : hits) out += h.session_id + "#" + std::to_string(h.ord) + " ";
  return out;
}

std::string describe(const std::vector<FulltextCandidate>& c) {
  std::string out;
  for (const FulltextCandidate& f : c)
    out += f.key.session_id + "#" + std::to_string(f.key.ord) + " ";
  return out;
}

std::string describe(const std::vector<VectorCandidate>& c) {
  std::string out;
  for (const VectorCandidate& v : c)
    out += v.key.session_id + "#" + std::to_string(v.key.ord) + "/" + std::to_string(v.win) + " ";
  return out;
}

bool same(const std::vector<FulltextCandidate>& a, const std::vector<FulltextCandidate>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].key != b[i].key || a[i].excerpt != b[i].excerpt) return false;
  return true;
}

bool same(const std::vector<VectorCandidate>& a, const std::vector<VectorCandidate>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].key != b[i].key || a[i].win != b[i].win || a[i].similarity != b[i].similarity)
      return false;
  return true;
}

std::vector<std::string> queries() {
  std::vector<std::string> out = {"the",
                                  "parser config",
                                  "the the parser",
                                  "re-use",
                                  "x",
                                  "über",
                                  "NAÏVE loader",
                                  "-",
                                  "",
                                  "!!! ???",
                                  "fix the bug now",
                                  "alpha beta gamma delta",
                                  "token window cache index query login billing timeout"};
  for (const std::string& w : testing::corpus_words()) out.push_back(w);
  return out;
}

class SearchReference : public BagModelTest {
 protected:
  void build(const testing::CorpusOptions& o) {
    testing::build_search_corpus(*db_, o);
    embed_everything(*db_, *bag_);
  }

  // Every query, scope and limit: the search and each of its lists equal the
  // literal evaluation. With `stride` above 1, every stride-th query only.
  void compare_all(const char* label, size_t stride = 1) {
    const Scope scopes[] = {std::nullopt, "/p/a", "", "/nowhere"};
    const size_t limits[] = {1, 8, 200};
    std::vector<std::string> all = queries();
    for (size_t n = 0; n < all.size(); n += stride) {
      const std::string& q = all[n];
      for (const Scope& scope : scopes) {
        SCOPED_TRACE(std::string(label) + " query \"" + q + "\" scope " +
                     (scope ? "\"" + *scope + "\"" : "none"));
        std::vector<FulltextCandidate> ft = fulltext_candidates(*db_, q, scope);
        std::vector<FulltextCandidate> ft_ref = literal_fulltext(*db_, q, scope);
        EXPECT_TRUE(same(ft, ft_ref)) << describe(ft) << "\nvs\n" << describe(ft_ref);
        for (bool unscoped : {false, true}) {
          std::vector<VectorCandidate> vc = semantic_candidates(*db_, *bag_, q, scope, unscoped);
          std::vector<VectorCandidate> vc_ref = literal_vectors(*db_, *bag_, q, scope, unscoped);
          EXPECT_TRUE(same(vc, vc_ref)) << describe(vc) << "\nvs\n" << describe(vc_ref);
        }
        for (size_t limit : limits) {
          for (const EmbeddingModel* model : {static_cast<const EmbeddingModel*>(nullptr),
                                              static_cast<const EmbeddingModel*>(bag_.get())}) {
            std::vector<SearchHit> got = hybrid_search(*db_, model, q, scope, limit);
            std::vector<SearchHit> want = literal_search(*db_, model, q, scope, limit);
            EXPECT_EQ(got, want) << "limit " << limit << (model ? " with" : " without")
                                 << " model\n"
                                 << describe(got) << "\nvs\n"
                                 << describe(want);
          }
        }
      }
    }
  }

};

TEST_F(SearchReference, SameResultsWithTheSnapshotWithoutItAndWithUntrustedSpans) {
  build({.seed = 5, .sessions = 40, .max_turns = 14});
  // More than 60 matches for the common words, and many of them in
  // conversations the join or the scope leaves out.
  int64_t matches = 0;
  {
    Stmt st = db_->prepare("SELECT count(*) FROM messages WHERE messages MATCH '\"the\"'");
    ASSERT_TRUE(st.next());
    matches = st.int64(0);
  }
  ASSERT_GT(matches, 120);

  std::shared_ptr<const SearchSnapshot> trusted =
      search_snapshot(*db_, SnapshotPart::BUILD, SnapshotPart::BUILD);
  ASSERT_TRUE(trusted && trusted->rows && trusted->vectors);
  EXPECT_TRUE(trusted->rows->spans_trusted);
  compare_all("snapshot");

  // Inside a transaction the connection may see what no snapshot shows: the
  // search reads the index alone.
  ASSERT_TRUE(db_->exec("BEGIN"));
  compare_all("in a transaction");
  ASSERT_TRUE(db_->exec("COMMIT"));

  // Turns written and removed without their spans, as a program not knowing
  // them would: a conversation with no span at all, a turn deleted from
  // inside a span, turns of a conversation without a `sessions` row. The rows
  // can no longer be placed by rowid.
  ASSERT_TRUE(put_session(*db_, Session{"zz", "codex", "no span", "proj", "/p/a", "", 5, 2, 1}));
  ASSERT_TRUE(mark_seen(*db_, "zz", "written elsewhere"));
  ASSERT_TRUE(db_->exec(
      "INSERT INTO messages (session_id, role, body) VALUES ('zz', 'You', 'the parser again'), "
      "('zz', 'Assistant', 'the the the config'), ('orphan', 'You', 'the orphan turn')"));
  ASSERT_TRUE(
      db_->exec("DELETE FROM messages WHERE rowid = (SELECT first_row + 1 FROM turn_spans "
                "WHERE session_id = 's01')"));
  std::shared_ptr<const SearchSnapshot> snap =
      search_snapshot(*db_, SnapshotPart::BUILD, SnapshotPart::NONE);
  ASSERT_TRUE(snap && snap->rows);
  EXPECT_FALSE(snap->rows->spans_trusted);
  compare_all("untrusted spans");
}

TEST_F(SearchReference, TwoWindowsOfEqualSimilarityAndSimilarityTies) {
  build({.seed = 9, .sessions = 12, .max_turns = 6});
  // Copy one turn's vector into a second window of the same turn and into
  // other turns: equal similarities between windows and between turns.
  Stmt pick = db_->prepare("SELECT session_id, ord, vec FROM vectors WHERE win = 0 LIMIT 1");
  ASSERT_TRUE(pick.next());
  std::string session = pick.text(0);
  int64_t ord = pick.int64(1);
  std::string vec(pick.blob_view(2));
  pick = Stmt();
  Stmt ins = db_->prepare(
      "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) VALUES (?1, ?2, ?3, 0, "
      "?4)");
  auto put = [&](const std::string& s, int64_t o, int64_t w) {
    ins.reset();
    ins.bind(1, s).bind(2, o).bind(3, w).bind_blob(4, vec.data(), vec.size());
    ASSERT_TRUE(ins.run());
  };
  put(session, ord, 1);
  put("s00", 0, 1);
  put("s04", 0, 0);
  put("s04", 1, 1);
  // A short stored vector counts over its own length only.
  std::string short_vec = vec.substr(0, 100);
  ins.reset();
  ins.bind(1, "s05").bind(2, 0).bind(3, 1).bind_blob(4, short_vec.data(), short_vec.size());
  ASSERT_TRUE(ins.run());
  compare_all("ties");
}

// The snapshot and the shared stores kept while the index changes under them,
// as it does while someone works: turns appended and embedded, a conversation
// rewritten, one deleted, vectors replaced and deleted (the embedding pass
// re-embedding a turn), a conversation moved, and new vectors taking the
// rowids of deleted ones. After each, every search and each of its lists
// equals the literal evaluation, with the snapshot brought up to date rather
// than made anew, and no vector read from the table; a search inside a
// transaction (the hook's way: the store beside the index and what the index
// records since) equals it too.
TEST_F(SearchReference, SameResultsWhileTheIndexChangesUnderAKeptSnapshot) {
  // Blocks of a few rowids, so that each change leaves some phrases' counts
  // standing and makes others stale in one block or in many.
  set_phrase_block_rows(24);
  build({.seed = 11, .sessions = 30, .max_turns = 10});
  const std::string file = *index_path();
  compare_all("as built");
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  last_snapshot_refresh(file);
  snapshot_table_reads(file);
  std::optional<Db> other = open_index();  // the program making the changes
  ASSERT_TRUE(other);
  auto kept = [&](const char* step) {
    compare_all(step, 2);
    EXPECT_EQ(last_snapshot_refresh(file), SnapshotRefresh::GROWN) << step;
    EXPECT_EQ(snapshot_table_reads(file), 0u) << step;
    ASSERT_TRUE(db_->exec("BEGIN"));
    compare_all((std::string(step) + ", in a transaction").c_str(), 5);
    // The prompt hook's way: the scan planned before the query's vector is
    // known, with none, some or all of the store's part read ahead, then run.
    for (const Scope& scope : {Scope(), Scope("/p/a"), Scope("")}) {
      for (size_t ahead : {size_t{0}, size_t{40} << 10, size_t{64} << 20}) {
        std::shared_ptr<VectorScanPlan> plan = plan_vector_scan(*db_, scope, true);
        EXPECT_TRUE(plan) << step;
        if (plan) read_scan_plan_ahead(*plan, ahead);
        for (const char* q : {"the parser", "alpha beta gamma delta", "token window cache"}) {
          std::vector<VectorCandidate> got =
              semantic_candidates(*db_, *bag_, q, scope, true, plan.get());
          std::vector<VectorCandidate> want = literal_vectors(*db_, *bag_, q, scope, true);
          EXPECT_TRUE(same(got, want))
              << step << " planned, " << ahead << " bytes ahead, query " << q << "\n"
              << describe(got) << "\nvs\n"
              << describe(want);
        }
      }
    }
    ASSERT_TRUE(db_->exec("COMMIT"));
  };
  auto grow = [&](const char* id, const std::vector<Turn>& more) {
    std::vector<Turn> turns = session_messages(*other, id);
    ASSERT_FALSE(turns.empty()) << id;
    turns.insert(turns.end(), more.begin(), more.end());
    ASSERT_TRUE(put_messages(*other, id, turns, std::string("grown ") + id));
  };
  int64_t removals = 0;
  auto removals_now = [&] {
    Stmt st = other->prepare("SELECT removals FROM index_generation");
    return st.next() ? st.int64(0) : -1;
  };

  grow("s02", {{"You", "the parser config again, appended"}, {"Assistant", "the loader fix"}});
  grow("s05", {{"You", "alpha beta gamma delta appended to the token window cache"}});
  embed_everything(*other, *bag_);
  removals = removals_now();
  kept("turns appended and embedded");
  EXPECT_EQ(removals_now(), removals);  // growth takes nothing away

  // An earlier turn edited: the conversation is stored anew and embedded.
  {
    std::vector<Turn> turns = session_messages(*other, "s07");
    ASSERT_GE(turns.size(), 1u);
    turns[0].body = "edited: the parser config timeout fix " + turns[0].body;
    ASSERT_TRUE(put_messages(*other, "s07", turns, "edited"));
  }
  embed_everything(*other, *bag_);
  kept("a conversation rewritten and embedded again");
  EXPECT_GT(removals_now(), removals);

  // A conversation taken out by another program, rows by their span.
  ASSERT_TRUE(other->exec(
      "BEGIN; DELETE FROM messages WHERE rowid BETWEEN (SELECT first_row FROM turn_spans "
      "WHERE session_id = 's12') AND (SELECT last_row FROM turn_spans WHERE session_id = "
      "'s12') AND session_id = 's12'; DELETE FROM turn_runs WHERE session_id = 's12'; "
      "DELETE FROM turn_spans WHERE session_id = 's12'; DELETE FROM vectors WHERE "
      "session_id = 's12'; DELETE FROM vectored WHERE session_id = 's12'; DELETE FROM "
      "sessions WHERE session_id = 's12'; COMMIT"));
  kept("a conversation deleted");

  // A turn re-embedded: its vector replaced, another window deleted.
  ASSERT_TRUE(other->exec(
      "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
      "SELECT session_id, ord, win, digest + 1, (SELECT vec FROM vectors WHERE session_id != "
      "'s10' LIMIT 1) FROM vectors WHERE session_id = 's10' LIMIT 1"))
      << other->errmsg();
  ASSERT_TRUE(other->exec(
      "DELETE FROM vectors WHERE rowid = (SELECT max(rowid) FROM vectors WHERE session_id = "
      "'s09')"));
  kept("a vector replaced and one deleted");

  ASSERT_TRUE(other->exec("UPDATE sessions SET project_path = '/p/a' WHERE session_id = 's14'"));
  ASSERT_TRUE(other->exec("UPDATE sessions SET project_path = '/p/b' WHERE session_id = 's15'"));
  kept("conversations moved");

  // The newest vectors deleted, then a new conversation embedded: its
  // vectors take rowids the snapshot has seen before.
  {
    Stmt newest = other->prepare(
        "SELECT session_id FROM vectors WHERE rowid = (SELECT max(rowid) FROM vectors)");
    ASSERT_TRUE(newest.next());
    std::string id = newest.text(0);
    newest = Stmt();
    Stmt del = other->prepare("DELETE FROM vectors WHERE session_id = ?1");
    del.bind(1, id);
    ASSERT_TRUE(del.run());
    ASSERT_TRUE(other->exec(("DELETE FROM vectored WHERE session_id = '" + id + "'").c_str()));
  }
  ASSERT_TRUE(put_session(*other, Session{"z1", "codex", "new", "proj", "/p/a", "", 5000, 2, 1}));
  ASSERT_TRUE(put_messages(*other, "z1",
                           {{"You", "the parser config loader timeout cache window, new here"},
                            {"Assistant", "the token index query login billing fix, new here"}},
                           "z1"));
  embed_everything(*other, *bag_);
  kept("vectors taking rowids of deleted ones");
}

TEST(FtsRank, ScoresEqualFtsOwnBm25BitForBit) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  testing::build_search_corpus(*db, {.seed = 3, .sessions = 30, .max_turns = 12});
  std::shared_ptr<const SearchSnapshot> snap =
      search_snapshot(*db, SnapshotPart::BUILD, SnapshotPart::NONE);
  ASSERT_TRUE(snap && snap->rows);
  RowTokenCounts counts{snap->rows->rowids, snap->rows->tokens};
  // Rows longer than 127 tokens have lengths of more than one byte stored.
  EXPECT_GT(*std::max_element(snap->rows->tokens.begin(), snap->rows->tokens.end()), 300);
  for (const std::string& q :
       {std::string("the"), std::string("parser config"), std::string("the the x"),
        std::string("re-use go"), std::string("Über")}) {
    std::vector<std::string> terms = query_terms(q);
    std::string fts = fulltext_query(terms);
    std::map<int64_t, double> want;
    Stmt st = db->prepare("SELECT rowid, bm25(messages) FROM messages WHERE messages MATCH ?1");
    st.bind(1, fts);
    while (st.next()) want[st.int64(0)] = sqlite3_column_double(st.get(), 1);
    ASSERT_FALSE(want.empty()) << q;
    for (const RowTokenCounts* c : {static_cast<const RowTokenCounts*>(nullptr),
                                    static_cast<const RowTokenCounts*>(&counts)}) {
      RankedRows got;
      ASSERT_TRUE(rank_matches(*db, fts, terms, c, nullptr, got)) << q;
      ASSERT_EQ(got.size(), want.size()) << q;
      for (const RankedRow& r : got) {
        ASSERT_TRUE(want.count(r.rowid));
        EXPECT_EQ(std::memcmp(&r.score, &want[r.rowid], sizeof(double)), 0)
            << q << " row " << r.rowid << ": " << r.score << " vs " << want[r.rowid];
      }
    }
  }
  // A query FTS5 refuses fails as the statement would.
  RankedRows none = {{1.0, 1}};
  EXPECT_FALSE(rank_matches(*db, "\"unbalanced", {}, nullptr, nullptr, none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vorn
