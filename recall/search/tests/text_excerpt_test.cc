#include "recall/search/text_excerpt.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "recall/search/hybrid_search.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// An excerpt of a text is the excerpt the search makes of the same text stored
// as a turn.
TEST(TextExcerpt, SameAsTheSearchMakesOfAStoredTurn) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  std::string long_turn;
  for (int i = 0; i < 80; i++) long_turn += "filler" + std::to_string(i) + " ";
  long_turn += "the retry loop backs off exponentially and the retries are capped at five ";
  for (int i = 0; i < 40; i++) long_turn += "tail" + std::to_string(i) + " ";
  const std::vector<std::string> bodies = {
      "Run mix phx.server and open 127.0.0.1:4000",
      long_turn,
      "Retrying: the uploader retried, retries, retry. Ünïcode wörds and «marks» stay",
      "short",
  };
  ASSERT_TRUE(put_session(*db, {"s", "codex", "T", "p", "/p", "", 1, 4, 0}));
  std::vector<Turn> turns;
  for (const std::string& b : bodies) turns.push_back({"You", b});
  ASSERT_TRUE(put_messages(*db, "s", turns, "f"));
  for (std::string query : {"phx.server", "retry", "retries capped", "wörds", "short", "marks"}) {
    SCOPED_TRACE(query);
    std::vector<SearchHit> hits = hybrid_search(*db, nullptr, query, std::nullopt, 60);
    ASSERT_FALSE(hits.empty());
    for (const SearchHit& hit : hits)
      EXPECT_EQ(text_excerpt(bodies[hit.ord], query), hit.snippet);
  }
  EXPECT_EQ(text_excerpt("nothing here", "absent"), std::nullopt);
  EXPECT_EQ(text_excerpt("nothing here", "!!!"), std::nullopt);
}

}  // namespace
}  // namespace vorn
