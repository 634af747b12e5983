// What search keeps in memory between calls never outlives a change to the
// index: every commit, by any connection, shows in the next search; turns not
// yet committed on the searching connection are found; a replaced file is
// read afresh; searches on many threads agree.
#include "recall/search/search_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "index/index_db.h"
#include "index/sessions.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/tests/search_corpus.h"
#include "tests/models/test_models.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::vector<std::string> found(Db& db, const std::string& query,
                               std::optional<std::string_view> project = std::nullopt) {
  std::vector<std::string> out;
  for (const SearchHit& h : hybrid_search(db, nullptr, query, project, 60))
    out.push_back(h.session_id + "#" + std::to_string(h.ord));
  return out;
}

using Keys = std::vector<std::string>;

TEST(SearchSnapshot, EveryCommitShowsInTheNextSearch) {
  testing::TempHome home;
  std::optional<Db> a = open_index();
  std::optional<Db> b = open_index();
  ASSERT_TRUE(a && b);
  testing::build_search_corpus(*a, {.seed = 2, .sessions = 10, .max_turns = 5});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  EXPECT_EQ(found(*a, "kiwi"), Keys{});
  EXPECT_TRUE(semantic_candidates(*a, *bag, "kiwi smoothie recipe", std::nullopt, false).empty());

  // Another connection adds a conversation.
  ASSERT_TRUE(put_session(*b, {"k", "codex", "Fruit", "p", "/old", "", 1, 2, 1}));
  ASSERT_TRUE(
      put_messages(*b, "k", {{"You", "a kiwi smoothie recipe please"}, {"Assistant", "ok"}}, "f"));
  EXPECT_EQ(found(*a, "kiwi"), Keys{"k#0"});
  EXPECT_EQ(found(*a, "kiwi", "/old"), Keys{"k#0"});

  // The searching connection moves it to another project.
  ASSERT_TRUE(put_session(*a, {"k", "codex", "Fruit", "p", "/new", "", 1, 2, 1}));
  EXPECT_EQ(found(*a, "kiwi", "/old"), Keys{});
  EXPECT_EQ(found(*a, "kiwi", "/new"), Keys{"k#0"});

  // Vectors written elsewhere are compared at once.
  embed_everything(*b, *bag);
  std::vector<VectorCandidate> near =
      semantic_candidates(*a, *bag, "kiwi smoothie recipe", std::nullopt, false);
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near[0].key, (CandidateKey{"k", 0}));

  // The turns are rewritten: the old text is gone, the new one is found.
  ASSERT_TRUE(put_messages(*b, "k", {{"You", "a mango lassi instead"}}, "g"));
  EXPECT_EQ(found(*a, "kiwi"), Keys{});
  EXPECT_EQ(found(*a, "mango"), Keys{"k#0"});

  // Uncommitted turns of the searching connection are found; rolled back,
  // they are gone.
  ASSERT_TRUE(a->exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(put_messages(*a, "k", {{"You", "papaya now"}}, "h"));
  EXPECT_EQ(found(*a, "papaya"), Keys{"k#0"});
  ASSERT_TRUE(a->exec("ROLLBACK"));
  EXPECT_EQ(found(*a, "papaya"), Keys{});
  EXPECT_EQ(found(*a, "mango"), Keys{"k#0"});
}

TEST(SearchSnapshot, AFileReplacedAtTheSamePathIsReadAfresh) {
  testing::TempHome home;
  std::string path = *index_path();
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_session(*db, {"old", "codex", "t", "p", "/p", "", 1, 1, 1}));
    ASSERT_TRUE(put_messages(*db, "old", {{"You", "the walrus sings"}}, "f"));
    EXPECT_EQ(found(*db, "walrus"), Keys{"old#0"});
  }
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_session(*db, {"new", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_messages(*db, "new", {{"You", "the walrus dances"}}, "f"));
  EXPECT_EQ(found(*db, "walrus"), Keys{"new#0"});
}

TEST(SearchSnapshot, SearchesOnManyThreadsAgree) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  testing::build_search_corpus(*db, {.seed = 4, .sessions = 24, .max_turns = 8});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::vector<std::string> queries = {"the", "parser config", "re-use", "token window"};
  std::vector<std::vector<SearchHit>> want;
  ASSERT_TRUE(db->exec("BEGIN"));  // inside a transaction: no snapshot
  for (const std::string& q : queries)
    want.push_back(hybrid_search(*db, bag.get(), q, std::nullopt, 60));
  ASSERT_TRUE(db->exec("COMMIT"));

  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&, t] {
      std::optional<Db> own = open_index();
      for (int round = 0; round < 5; round++)
        for (size_t i = 0; i < queries.size(); i++)
          if (!own || hybrid_search(*own, bag.get(), queries[i], std::nullopt, 60) != want[i])
            mismatches[t]++;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace vorn
