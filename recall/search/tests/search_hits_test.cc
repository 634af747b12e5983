#include "recall/search/search_hits.h"

#include <gtest/gtest.h>

#include <map>

#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// "w0 w1 w2 ..." with each word four characters plus a space: position k*5
// is the start of word k.
std::string numbered_words(int n) {
  std::string t;
  for (int i = 0; i < n; i++) {
    char w[8];
    std::snprintf(w, sizeof w, "w%03d", i % 1000);
    if (!t.empty()) t += ' ';
    t += w;
  }
  return t;
}

// n characters of CJK text, no blank among them.
std::string cjk(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += (i % 2) ? "語" : "漢";
  return out;
}

TEST(PassageWindow, CutsAboutThreeHundredCharactersOnWordBoundaries) {
  std::string t250 = numbered_words(50).substr(0, 249) + "x";  // 250 characters
  ASSERT_EQ(t250.size(), 250u);
  std::string t1000 = numbered_words(200);      // 999 characters
  std::string t350 = "x" + numbered_words(70);  // 350 characters, 50 inside a word
  // 350 characters where position 50 is the start of a word.
  std::string t350_aligned = std::string(49, 'a') + " " + std::string(300, 'b');
  struct Case {
    const char* name;
    std::string text;
    int64_t window;
    std::string want;
  };
  const Case cases[] = {
      {"a short turn is shown whole, whitespace collapsed", "  one\t two\n\nthree  ", 0,
       "one two three"},
      {"250 characters whole, no ellipsis", t250, 0, t250},
      {"window 0 of a long turn: first 300 to the end of the word", t1000, 0,
       t1000.substr(0, 304) + "…"},
      // Position 450 is inside word 90 ("w090" starts at 450): the passage
      // starts there and runs to the end of the word at 750.
      {"window 1 of 1,000 characters", t1000, 1, "…" + t1000.substr(450, 304) + "…"},
      {"window 1 of 350 characters moves back to its word", t350, 1, "…" + t350.substr(46)},
      {"window 1 where position 50 starts a word", t350_aligned, 1, "…" + std::string(300, 'b')},
      {"window 1 of a short turn is the whole turn", "tiny text", 1, "tiny text"},
      {"multi-byte characters count as one", std::string(299, 'e') + "é " + "more", 0,
       std::string(299, 'e') + "é…"},
      {"empty", "", 0, ""},
      // Windows count characters: a text without blanks is cut, not shown whole.
      {"a line of CJK text without blanks", cjk(20000), 0, cjk(300) + "…"},
      {"window 1 of a line of CJK text", cjk(20000), 1, "…" + cjk(300) + "…"},
      {"a word longer than the slack is cut inside", std::string(280, 'a') + " " +
           std::string(500, 'b'), 0, std::string(280, 'a') + " " + std::string(19, 'b') + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(passage_window(c.text, c.window), c.want) << c.name;
  // Start inside a word of 450: moved back to its start.
  std::string inside =
      std::string(440, 'a') + " " + std::string(20, 'b') + " " + std::string(400, 'c');
  EXPECT_EQ(passage_window(inside, 1).substr(0, 3 + 20), "…" + std::string(20, 'b'));
}

TEST(WordSets, OverlapOfTheSmallerSet) {
  struct Case {
    const char* a;
    const char* b;
    float overlap;
  };
  const Case cases[] = {
      {"Thanks, that works!", "thanks that works", 1.0f},
      {"one two three four five six seven", "one two three four five six eight", 0.0f},
      {"one two three four five six seven", "seven six five four three two one", 1.0f},
      // Eight words, seven shared: 7/8 = 0.875.
      {"a1 b2 c3 d4 e5 f6 g7 h8", "a1 b2 c3 d4 e5 f6 g7 zz", 0.875f},
      // The smaller set's share: 8 of 8 though the larger has more.
      {"a1 b2 c3 d4 e5 f6 g7 h8", "a1 b2 c3 d4 e5 f6 g7 h8 i9 j10 k11", 1.0f},
      {"!!! ???", "— …", 1.0f},  // two empty sets are equal
      {"!!!", "word", 0.0f},
      {"ÜBER Straße", "über straße", 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(word_overlap(word_set(c.a), word_set(c.b)), c.overlap) << c.a << " / " << c.b;
  EXPECT_EQ(word_set("Don't stop-me, NOW now!"), (WordSet{"dont", "now", "stopme"}));
  // Lower-casing is per character and full: İ becomes i and a combining dot.
  EXPECT_EQ(word_set("İ ΣΑΣ"), (WordSet{"i\u0307", "σασ"}));
  // Only the first 400 words count, even those left without characters.
  std::string text = std::string("... ") + numbered_words(399) + " late";
  WordSet set = word_set(text);
  EXPECT_EQ(set.size(), 399u);
  EXPECT_EQ(std::count(set.begin(), set.end(), "late"), 0);
}

// Turns from a table instead of the index, to pin what assembly does with
// each kind of candidate.
class TableTurns : public TurnSource {
 public:
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> turns;
  std::map<CandidateKey, std::string> excerpts;
  int excerpts_made = 0;
  bool excerpt(const CandidateKey& key, std::string& out) override {
    auto it = excerpts.find(key);
    if (it == excerpts.end()) return false;
    excerpts_made++;
    out = it->second;
    return true;
  }
  bool turn(const CandidateKey& key, std::string& role, std::string& body) override {
    auto it = turns.find(key.session_id);
    if (it == turns.end() || key.ord >= static_cast<int64_t>(it->second.size())) return false;
    role = it->second[key.ord].first;
    body = it->second[key.ord].second;
    return true;
  }
};

TEST(AssembleHits, SkipsMachineTurnsRepeatsAndMissingTurns) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  for (const char* id : {"a", "b", "c"})
    ASSERT_TRUE(
        put_session(*db, {id, "codex", std::string("T ") + id, "shop", "/w/shop", "", 100, 2, 1}));
  std::string repeated = "the parser fails on empty config files and we fixed the loader";
  TableTurns turns;
  turns.turns["a"] = {{"You", repeated}, {"Assistant", "<command-name>/clear</command-name>"}};
  turns.turns["b"] = {{"You", repeated + "!"}, {"Assistant", "!!!"}};
  // "nosession" has turns but no sessions row: skipped, yet its words count.
  turns.turns["nosession"] = {{"You", "an unrelated turn about release notes for version two"}};
  turns.turns["c"] = {{"You", "an unrelated turn about release notes for version two!"},
                      {"Assistant", "???"},
                      {"You", "a fresh turn"}};
  std::vector<CandidateKey> keys = {{"a", 1}, {"a", 0}, {"b", 0}, {"nosession", 0}, {"a", 9},
                                    {"c", 0}, {"b", 1}, {"c", 1}, {"c", 2},         {"gone", 0}};
  turns.excerpts = {{{"a", 0}, "the «parser» fails…"}, {{"b", 0}, "never shown"}};
  std::set<CandidateKey> fulltext = {{"a", 0}, {"b", 0}};
  std::map<CandidateKey, int64_t> windows = {{{"c", 2}, 1}};
  std::vector<SearchHit> hits = assemble_hits(*db, turns, keys, fulltext, windows, 10);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (SearchHit{"a", "codex", "T a", "shop", "/w/shop", "You", repeated, 100, 0,
                                "the «parser» fails…"}));
  // b#0 repeats a#0; c#0 repeats the session-less turn; c#1 has no word,
  // like b#1 before it.
  EXPECT_EQ(hits[1].session_id + "#" + std::to_string(hits[1].ord), "b#1");
  EXPECT_EQ(hits[1].snippet, "!!!");
  EXPECT_EQ(hits[2].session_id + "#" + std::to_string(hits[2].ord), "c#2");
  EXPECT_EQ(hits[2].passage, "a fresh turn");

  // Excerpts are made for hits only: b#0 was dropped as a repeat.
  EXPECT_EQ(turns.excerpts_made, 1);

  // The limit stops early; the rest is not looked at.
  EXPECT_EQ(assemble_hits(*db, turns, keys, fulltext, windows, 1).size(), 1u);
  EXPECT_TRUE(assemble_hits(*db, turns, keys, fulltext, windows, 0).empty());
}

}  // namespace
}  // namespace vorn
