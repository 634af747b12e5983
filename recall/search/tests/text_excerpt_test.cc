#include "recall/search/text_excerpt.h"

#include <gtest/gtest.h>

#include <map>

#include "base/text/utf8.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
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

// Excerpts and passages count characters: a turn whose words include a line
// without blanks (CJK text) never comes back whole, stored or shown, and
// keeps the match marked.
TEST(TextExcerpt, ALineWithoutBlanksIsCutByCharacters) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  std::string line;
  for (int i = 0; i < 20000; i++) line += (i % 2) ? "語" : "漢";
  const std::vector<std::string> bodies = {
      "deploy alpha " + line,
      line + " beta deploy",
      "first " + line + " then deploy and " + line,
  };
  ASSERT_TRUE(put_session(*db, {"s", "codex", "T", "p", "/p", "", 1, 3, 0}));
  std::vector<Turn> turns;
  for (const std::string& b : bodies) turns.push_back({"You", b});
  ASSERT_TRUE(put_messages(*db, "s", turns, "f"));
  std::vector<SearchHit> hits = hybrid_search(*db, nullptr, "deploy", std::nullopt, 60);
  ASSERT_EQ(hits.size(), bodies.size());
  for (const SearchHit& hit : hits) {
    SCOPED_TRACE(hit.ord);
    std::optional<std::string> made = text_excerpt(bodies[hit.ord], "deploy");
    ASSERT_TRUE(made);
    EXPECT_LE(char_count(*made), EXCERPT_MOST_CHARS + 4);
    EXPECT_NE(made->find("«deploy»"), std::string::npos) << *made;
    EXPECT_EQ(hit.snippet, *made);
    EXPECT_LE(char_count(hit.passage), PASSAGE_CHARS + 2);
  }
}

// A turn holding the query's words more often than snippet() can afford is
// excerpted from a window around its first match: the words marked, the cut
// ends of the turn marked, the same whether the turn is stored or shown; a
// turn with fewer matches keeps snippet()'s excerpt.
TEST(TextExcerpt, ATurnFullOfMatchesIsExcerptedFromAWindow) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  auto repeat = [](const std::string& word, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += word + " ";
    return out;
  };
  const std::vector<std::string> bodies = {
      // Far more matches than snippet() is given, after a long start.
      repeat("lead", 3000) + "{\"a\": null, " + repeat("null,", 3 * EXCERPT_SNIPPET_MATCHES) +
          "\"b\": 1}" + repeat("tail", 500),
      // As many as snippet() is given.
      repeat("word", 40) + repeat("null", EXCERPT_SNIPPET_MATCHES) + "end",
      // A huge turn of one repeated word.
      repeat("null", 200000),
  };
  ASSERT_TRUE(put_session(*db, {"s", "codex", "T", "p", "/p", "", 1, 3, 0}));
  std::vector<Turn> turns;
  for (const std::string& b : bodies) turns.push_back({"You", b});
  ASSERT_TRUE(put_messages(*db, "s", turns, "f"));
  std::vector<SearchHit> hits = hybrid_search(*db, nullptr, "null", std::nullopt, 60);
  ASSERT_EQ(hits.size(), 3u);
  std::map<int64_t, std::string> excerpt;
  for (const SearchHit& h : hits) excerpt[h.ord] = h.snippet;
  std::string nulls;
  for (int i = 0; i < 18; i++) nulls += i ? ", «null»" : "«null»";
  EXPECT_EQ(excerpt[0], "…" + nulls + "…");
  EXPECT_TRUE(excerpt[2].starts_with("«null» «null»")) << excerpt[2];
  EXPECT_TRUE(excerpt[2].ends_with("«null»…")) << excerpt[2];
  // Fewer matches: snippet() of the whole turn, as the literal query gives it.
  Stmt literal = db->prepare(
      "SELECT snippet(messages, 2, '«', '»', '…', 18) FROM messages WHERE messages MATCH "
      "'\"null\"' AND rowid = (SELECT first_row + 1 FROM turn_spans WHERE session_id = 's')");
  ASSERT_TRUE(literal.next());
  EXPECT_EQ(excerpt[1], literal.text(0));
  for (size_t i = 0; i < bodies.size(); i++)
    EXPECT_EQ(text_excerpt(bodies[i], "null"), excerpt[static_cast<int64_t>(i)]) << i;
}

}  // namespace
}  // namespace vorn
