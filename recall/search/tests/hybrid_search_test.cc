#include "recall/search/hybrid_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "recall/embed/wordpiece.h"
#include "recall/search/query_terms.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_making.h"
#include "recall/search/stores/vector_cache.h"
#include "tests/models/test_models.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::vector<std::string> keys_of(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.session_id + "#" + std::to_string(h.ord));
  return out;
}

TEST(QueryTerms, PunctuationSeparatesPartsOfOneTerm) {
  struct Case {
    std::string query;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"don't R&D re-use!", {"don t", "R D", "re-use"}},
      {"phx.server xterm.js max_result_lines 127.0.0.1",
       {"phx server", "xterm js", "max result lines", "127 0 0 1"}},
      {"  tabs\tand\u3000ideographic\nspace ", {"tabs", "and", "ideographic", "space"}},
      {"--- - -x- a.-.b", {"-x-", "a b"}},
      {"\"quoted\" (paren) NEAR:col ^start * pre*", {"quoted", "paren", "NEAR col", "start", "pre"}},
      {"ÜBER naïve 日本語 x² Ⅻ", {"ÜBER", "naïve", "日本語", "x²", "Ⅻ"}},
      {"🙂 !!! ... _._", {}},
      // Beyond ASCII only C1 controls and malformed bytes separate: the rest
      // is left to the index's tokenizer, which keeps unassigned and private
      // characters in a token and drops a combining accent from it.
      {"cafe\u0301 \u0530stanbul «quoted» \uE000x a\xc2\x80\xc2\x9f" "b",
       {"cafe\u0301", "\u0530stanbul", "«quoted»", "\uE000x", "a b"}},
      // Such a part stays between its neighbours even without a letter.
      {"d.\u0530.x \u0530 \u0530.-", {"d \u0530 x"}},
      {std::string("pars\xff"
                   "er a\0b",
                   12),
       {"pars er", "a b"}},
      {"", {}},
      // A term met again counts once, whatever the case of its ASCII letters.
      {"parser Parser the PARSER the-parser the", {"parser", "the", "the-parser"}},
      {"Über über", {"Über", "über"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query_terms(c.query), c.terms) << c.query;
  // Only the first 64 distinct terms, however long the query: repeats do not
  // use up the count, and a huge query is read no further than needed.
  std::string many;
  std::vector<std::string> first;
  for (int i = 0; i < 200; i++) {
    std::string w = "w" + std::to_string(i);
    many += w + " " + w + " ";
    if (first.size() < SEARCH_MAX_TERMS) first.push_back(w);
  }
  EXPECT_EQ(query_terms(many), first);
  std::string huge(8 << 20, 'a');
  for (size_t i = 1; i < huge.size(); i += 2) huge[i] = ' ';
  EXPECT_EQ(query_terms(huge), std::vector<std::string>{"a"});
  EXPECT_EQ(fulltext_query({"don t", "re-use"}), "\"don t\" \"re-use\"");
  EXPECT_EQ(fulltext_query({}), "");
}

class HybridSearchTest : public BagModelTest {
 protected:
  void session(const std::string& id, const std::string& path,
               const std::vector<std::string>& bodies, bool with_row = true) {
    if (with_row) {
      ASSERT_TRUE(put_session(*db_, {id, "codex", "T " + id, "proj", path, "", 7,
                                     static_cast<uint32_t>(bodies.size()), 1}));
    }
    std::vector<Turn> turns;
    for (const std::string& b : bodies) turns.push_back({"You", b});
    ASSERT_TRUE(put_messages(*db_, id, turns, "fp"));
  }

  void embed_all() { embed_everything(*db_, *bag_); }

  void vector(const std::string& id, int64_t ord, int64_t win, const EmbeddingVector& v) {
    Stmt st = db_->prepare(
        "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
        "VALUES (?1, ?2, ?3, 0, ?4)");
    st.bind(1, id).bind(2, ord).bind(3, win).bind_blob(4, v.data(), v.size());
    ASSERT_TRUE(st.run());
  }

};

// A turn is found by its own words, whatever characters they hold: the
// query is cut into words as the index's tokenizer cut the turn.
TEST_F(HybridSearchTest, FindsATurnByItsOwnWordsBeyondAscii) {
  const std::string words[] = {
      "\u0530stanbul",      // unassigned in the tokenizer's Unicode: part of the word
      "x\uE000y",           // private use
      "cafe\u0301",         // a combining accent, dropped by the tokenizer
      "\u0301naive",        // the accent alone, first
      "«quoted»",           // punctuation beyond ASCII
      "d.\u0530.x",          // a word of the tokenizer's between two others
      "İstanbul Straße",
  };
  std::vector<std::string> bodies;
  for (const std::string& w : words) bodies.push_back("the word " + w + " alone");
  session("s1", "/p", bodies);
  for (size_t i = 0; i < std::size(words); i++) {
    SCOPED_TRACE(words[i]);
    EXPECT_EQ(keys_of(hybrid_search(*db_, nullptr, words[i], std::nullopt, 60)),
              std::vector<std::string>{"s1#" + std::to_string(i)});
  }
}

TEST_F(HybridSearchTest, AnyTypedTextIsAQueryAndNeverSyntax) {
  session("s1", "/p", {"the parser fails on empty config files", "short reply here"});
  session("s2", "/p", {"we fixed the login timeout in billing", "the cache was stale"});
  session("s3", "/p", {"re-use the cache: near duplicates and anchors"});
  embed_all();
  std::string long_words;
  while (long_words.size() < 10000) long_words += "parser ";
  std::string long_noise;
  for (int i = 0; long_noise.size() < 10000; i++) long_noise += "w" + std::to_string(i) + " ";
  struct Case {
    std::string query;
    std::vector<std::string> words_only;  // hits without a model
  };
  const Case cases[] = {
      {"parser", {"s1#0"}},
      {"\"parser\"", {"s1#0"}},
      {"\"parser config", {"s1#0"}},
      {"parser*", {"s1#0"}},
      {"pars*", {}},  // no prefix search
      {"-parser", {"s1#0"}},
      {"parser NOT config", {}},  // NOT is a word to find, not an operator
      {"parser OR login", {}},
      {"NEAR(parser config)", {}},
      {"body:parser", {}},
      {"session_id:s1", {}},
      {"(parser)", {"s1#0"}},
      {"^parser", {"s1#0"}},
      {"re-use", {"s3#0"}},
      {"'; DROP TABLE sessions; --", {}},
      {"!?.,;:()\"*^-", {}},
      {"---", {}},
      {"🙂🙂", {}},
      {"", {}},
      {long_words, {"s1#0"}},
      {long_noise, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 60));
    for (const std::string& t : query_terms(c.query))
      EXPECT_EQ(t.find('"'), std::string::npos) << "a term can close its phrase";
    EXPECT_EQ(keys_of(hybrid_search(*db_, nullptr, c.query, std::nullopt, 60)), c.words_only);
    std::vector<SearchHit> with_model = hybrid_search(*db_, bag_.get(), c.query, std::nullopt, 60);
    if (query_terms(c.query).empty()) {
      // No words: the hits are the vector candidates alone.
      std::vector<VectorCandidate> vc =
          semantic_candidates(*db_, *bag_, c.query, std::nullopt, false);
      EXPECT_EQ(with_model, fused_hits(*db_, {}, vc, 60));
    } else {
      // Every word match is among the hits: the vector list only adds.
      std::vector<std::string> got = keys_of(with_model);
      for (const std::string& k : c.words_only)
        EXPECT_NE(std::find(got.begin(), got.end(), k), got.end()) << k;
    }
  }
  EXPECT_TRUE(session_exists(*db_, "s1"));
}

// Words written with punctuation are found in the turns that hold them
// verbatim; their parts must stand together and in that order.
TEST_F(HybridSearchTest, WordsWithPunctuationAreFound) {
  session("verbatim", "/p",
          {"Run mix phx.server and open 127.0.0.1:4000 in the browser",
           "The terminal is xterm.js; I don't know why it can't scroll",
           "See README.md and mix.exs before changing max_result_lines",
           "Set DB_PASSWORD in the environment"});
  session("apart", "/p",
          {"the server said phx is slow", "js before xterm", "lines result max",
           "password db reset", "1.0.0.127 is not local", "md readme exs mix", "t don can"});
  struct Case {
    std::string query;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"phx.server", {"verbatim#0"}},
      {"xterm.js", {"verbatim#1"}},
      {"don't", {"verbatim#1"}},
      {"can't", {"verbatim#1"}},
      {"README.md", {"verbatim#2"}},
      {"127.0.0.1", {"verbatim#0"}},
      {"mix.exs", {"verbatim#2"}},
      {"max_result_lines", {"verbatim#2"}},
      {"DB_PASSWORD", {"verbatim#3"}},
      {"db_password", {"verbatim#3"}},
      {"\"phx.server\"", {"verbatim#0"}},
      {"phx.server 127.0.0.1:4000", {"verbatim#0"}},  // words are still ANDed
      {"phx.server xterm.js", {}},
      {"server.phx", {}},  // parts in the wrong order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(keys_of(hybrid_search(*db_, nullptr, c.query, std::nullopt, 60)), c.hits);
  }
}

TEST_F(HybridSearchTest, FusionRanksByReciprocalRanksThenSessionAndTurn) {
  session("a", "/p", {"alpha one two three", "alpha four five six"});
  session("b", "/p", {"bravo one two three", "bravo four five six"});
  session("c", "/p", {"charlie one two three", "charlie four five six"});
  auto ft = [](std::vector<std::pair<std::string, int64_t>> keys) {
    std::vector<FulltextCandidate> out;
    for (auto& [s, o] : keys) out.push_back({{s, o}, "«" + s + "»"});
    return out;
  };
  auto vc = [](std::vector<std::pair<std::string, int64_t>> keys) {
    std::vector<VectorCandidate> out;
    for (auto& [s, o] : keys) out.push_back({{s, o}, 0, 0.5f});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<FulltextCandidate> fulltext;
    std::vector<VectorCandidate> vectors;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"first in both (2/61) above first in one (1/61)",
       ft({{"b", 0}, {"a", 0}}),
       vc({{"c", 0}, {"a", 0}}),
       {"a#0", "b#0", "c#0"}},
      {"second in both (2/62) above first in one",
       ft({{"c", 1}, {"b", 1}}),
       vc({{"a", 1}, {"b", 1}}),
       {"b#1", "a#1", "c#1"}},
      {"equal scores: session id, then turn", ft({{"b", 1}}), vc({{"b", 0}}), {"b#0", "b#1"}},
      {"equal scores across sessions", ft({{"c", 0}}), vc({{"a", 1}}), {"a#1", "c#0"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_of(fused_hits(*db_, c.fulltext, c.vectors, 10)), c.want) << c.name;

  // A full-text candidate shows its excerpt; a vector-only one its passage.
  std::vector<SearchHit> hits = fused_hits(*db_, ft({{"a", 0}}), vc({{"b", 0}}), 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].snippet, "«a»");
  EXPECT_EQ(hits[1].snippet, "bravo one two three");
  EXPECT_EQ(hits[1].passage, "bravo one two three");
}

TEST_F(HybridSearchTest, LimitCountsHitsAfterNearDuplicatesAreDropped) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 20; i++) {
    std::string t = "topic" + std::to_string(i);
    for (int w = 0; w < 10; w++) t += " word" + std::to_string(i * 10 + w);
    bodies.push_back(t);
  }
  // Turns 3, 7 and 11 repeat turns 0, 1 and 2 (one word changed of 11).
  bodies[3] = bodies[0] + " again";
  bodies[7] = "changed " + bodies[1].substr(bodies[1].find(' ') + 1);
  bodies[11] = bodies[2];
  session("d", "/p", bodies);
  std::vector<FulltextCandidate> fulltext;
  for (int i = 0; i < 20; i++) fulltext.push_back({{"d", i}, "x"});
  EXPECT_EQ(keys_of(fused_hits(*db_, fulltext, {}, 8)),
            (std::vector<std::string>{"d#0", "d#1", "d#2", "d#4", "d#5", "d#6", "d#8", "d#9"}));
  EXPECT_EQ(fused_hits(*db_, fulltext, {}, 100).size(), 17u);
}

TEST_F(HybridSearchTest, VectorListFloorWindowsAndScope) {
  // With two distinct tokens the bag model's query vector is exactly 0.5 on
  // four components ([CLS], the two tokens, [SEP]).
  std::vector<uint32_t> ids = wordpiece_encode("apple banana");
  ASSERT_EQ(ids.size(), 2u);
  std::set<uint32_t> buckets = {101, ids[0] % 384, ids[1] % 384, 102};
  ASSERT_EQ(buckets.size(), 4u);
  auto with_sum = [](int value) {
    EmbeddingVector v{};
    v[101] = static_cast<int8_t>(value);
    return v;
  };
  session("in", "/p/a", {"first turn text", "second turn text", "third turn text"});
  session("other", "/p/b", {"a turn elsewhere"});
  session("loose", "", {"a turn with no project"});
  session("rowless", "/p/a", {"a turn of a conversation without row"}, false);
  vector("in", 0, 0, with_sum(127));  // similarity exactly 0.25: kept
  vector("in", 1, 0, with_sum(126));  // 0.248: dropped
  vector("in", 2, 0, with_sum(100));  // two windows: the better one counts
  vector("in", 2, 1, with_sum(127));
  vector("other", 0, 0, with_sum(127));
  vector("other", 0, 1, with_sum(127));  // equal: the first row read
  vector("loose", 0, 0, with_sum(127));
  vector("rowless", 0, 0, with_sum(127));

  auto listed = [&](std::optional<std::string_view> scope, bool unscoped) {
    std::vector<std::string> out;
    for (const VectorCandidate& c :
         semantic_candidates(*db_, *bag_, "apple banana", scope, unscoped)) {
      out.push_back(c.key.session_id + "#" + std::to_string(c.key.ord) + "/" +
                    std::to_string(c.win));
      EXPECT_EQ(c.similarity, 0.25f);
    }
    return out;
  };
  EXPECT_EQ(listed(std::nullopt, false),
            (std::vector<std::string>{"in#0/0", "in#2/1", "loose#0/0", "other#0/0"}));
  EXPECT_EQ(listed("/p/a", false), (std::vector<std::string>{"in#0/0", "in#2/1"}));
  EXPECT_EQ(listed("/p/a", true), (std::vector<std::string>{"in#0/0", "in#2/1", "loose#0/0"}));
  EXPECT_EQ(listed("/nowhere", true), (std::vector<std::string>{"loose#0/0"}));

  // Words only without the model; the vector list joins with it.
  EXPECT_EQ(keys_of(hybrid_search(*db_, nullptr, "turn text", std::nullopt, 10)),
            (std::vector<std::string>{"in#0", "in#1", "in#2"}));
  EXPECT_EQ(hybrid_search(*db_, nullptr, "apple banana", std::nullopt, 10).size(), 0u);
  std::vector<SearchHit> meaning =
      hybrid_search(*db_, bag_.get(), "apple banana", std::nullopt, 10);
  EXPECT_EQ(keys_of(meaning), (std::vector<std::string>{"in#0", "in#2", "loose#0", "other#0"}));
  // The second window's passage is the turn's end (here the whole turn).
  EXPECT_EQ(meaning[1].passage, "third turn text");
}

// The scan of a process that answers one prompt, planned before the query's
// vector is known and split into parts scanned side by side, splits a long
// conversation between parts only where a turn's windows begin: every turn
// is listed once, at its best window, as the table gives it, wherever the
// parts begin and however much was brought in ahead of the query.
TEST_F(HybridSearchTest, APlannedScanSplitAcrossPartsListsEveryTurnOnceAsTheTableDoes) {
  std::vector<uint32_t> ids = wordpiece_encode("apple banana");
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_TRUE(put_session(*db_, {"long", "codex", "T", "proj", "/p/a", "", 7, 1, 1}));
  ASSERT_TRUE(put_session(*db_, {"near", "codex", "T", "proj", "/p/a", "", 7, 1, 1}));
  ASSERT_TRUE(put_session(*db_, {"away", "codex", "T", "proj", "/p/b", "", 7, 1, 1}));
  // One window for every third turn, two for the others; the turns where
  // two to six parts could begin (with the other conversation's 40 vectors
  // before this one's in the store, or after) stand above the floor, the
  // second window above the first.
  constexpr int64_t kTurns = 24001;
  constexpr int64_t kNear = 40;
  auto windows = [](int64_t ord) { return ord % 3 == 0 ? 1 : 2; };
  std::vector<int64_t> first_row;
  int64_t rows = 0;
  for (int64_t ord = 0; ord < kTurns; ord++) {
    first_row.push_back(rows);
    rows += windows(ord);
  }
  ASSERT_GE(rows + kNear, 32768);  // enough to be scanned in parts
  std::set<int64_t> high;
  for (int64_t parts = 2; parts <= 6; parts++)
    for (int64_t p = 1; p < parts; p++)
      for (int64_t before : {int64_t{0}, kNear}) {
        int64_t g = p * (rows + kNear) / parts - before;
        int64_t ord =
            std::upper_bound(first_row.begin(), first_row.end(), g) - first_row.begin() - 1;
        high.insert(ord);
        if (ord > 0) high.insert(ord - 1);
      }
  ASSERT_LE(high.size(), SEARCH_LIST_CANDIDATES);
  auto with = [&](int value) {
    EmbeddingVector v{};
    v[101] = static_cast<int8_t>(value);
    v[ids[0] % 384] = static_cast<int8_t>(value);
    return v;
  };
  ASSERT_TRUE(db_->exec("BEGIN"));
  for (int64_t ord = 0; ord < kTurns; ord++) {
    bool up = high.count(ord) != 0;
    int base = up ? 70 + static_cast<int>(ord % 50) : 10;
    vector("long", ord, 0, with(base));
    if (windows(ord) == 2) vector("long", ord, 1, with(base + 3));
  }
  for (int64_t ord = 0; ord < kNear; ord++) vector("near", ord, 0, with(68));
  for (int64_t ord = 0; ord < 40; ord++) vector("away", ord, 0, with(127));
  ASSERT_TRUE(db_->exec("COMMIT"));
  const std::string file = sqlite3_db_filename(db_->get(), "main");
  ASSERT_TRUE(make_search_stores(file));

  std::optional<std::string_view> scope = "/p/a";
  auto listed = [](const std::vector<VectorCandidate>& got) {
    std::vector<std::string> out;
    for (const VectorCandidate& c : got)
      out.push_back(c.key.session_id + "#" + std::to_string(c.key.ord) + "/" +
                    std::to_string(c.win) + " " + std::to_string(c.similarity));
    return out;
  };
  ASSERT_TRUE(db_->exec("BEGIN"));
  std::filesystem::rename(vector_cache_path(file), vector_cache_path(file) + ".aside");
  std::vector<std::string> want = listed(semantic_candidates(*db_, *bag_, "apple banana", scope, true));
  std::filesystem::rename(vector_cache_path(file) + ".aside", vector_cache_path(file));
  ASSERT_EQ(want.size(), SEARCH_LIST_CANDIDATES);
  for (size_t ahead : {size_t{0}, size_t{1} << 20, size_t{1} << 30}) {
    std::shared_ptr<VectorScanPlan> plan = plan_vector_scan(*db_, scope, true);
    ASSERT_TRUE(plan);
    if (ahead) read_scan_plan_ahead(*plan, ahead);
    // The first query by the threads started ahead, the next side by side.
    for (int query = 0; query < 2; query++)
      EXPECT_EQ(listed(semantic_candidates(*db_, *bag_, "apple banana", scope, true, plan.get())),
                want)
          << ahead << " bytes ahead, query " << query;
  }
  ASSERT_TRUE(db_->exec("COMMIT"));
}

TEST_F(HybridSearchTest, OnlyTheFirst126QueryTokensAreEmbeddedButEveryTermIsSearched) {
  session("s", "/p", {"apple banana cherry durian in one turn", "apple banana cherry only"});
  embed_all();
  std::string prefix = "apple banana";
  for (int i = 0; i < 124; i++) prefix += " cherry";
  std::string query = prefix;
  for (int i = 0; i < 50; i++) query += " cherry";
  query += " durian";
  ASSERT_GT(wordpiece_encode(query).size(), 126u);
  std::vector<VectorCandidate> full = semantic_candidates(*db_, *bag_, query, std::nullopt, false);
  std::vector<VectorCandidate> cut = semantic_candidates(*db_, *bag_, prefix, std::nullopt, false);
  ASSERT_EQ(full.size(), cut.size());
  ASSERT_FALSE(full.empty());
  for (size_t i = 0; i < full.size(); i++) {
    EXPECT_EQ(full[i].key, cut[i].key);
    EXPECT_EQ(full[i].similarity, cut[i].similarity);
  }
  std::vector<FulltextCandidate> words = fulltext_candidates(*db_, query, std::nullopt);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].key, (CandidateKey{"s", 0}));
  EXPECT_EQ(words[0].excerpt, "«apple» «banana» «cherry» «durian» in one turn");
}

}  // namespace
}  // namespace vorn
