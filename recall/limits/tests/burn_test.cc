/*
 * Tests the usage-limit analysis in two layers: pure matching of notice texts against the markers
 * (table cases, the "hit your * limit" family typed with straight and curly apostrophes, the
 * one-word slot), then fixture tests on a fresh index. The fixture tests check which session
 * counts as a wall, the lower median and source order of burn readings, the `since_ms` cutoff, and
 * how newest_wall_session records into and stops at the wall_seen setting. Sessions are built
 * through add, which writes the session, optionally its active minutes, and a "You" turn followed
 * by an optional Assistant turn.
 */
#include "recall/limits/burn.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Lower-cased, this contains the "you've hit your monthly spend limit" marker, so it serves as the
// standard wall body.
const char kSpend[] = "You've hit your monthly spend limit. Raise it to keep going.";

class BurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  // A session whose last Assistant turn is `last` (none when empty).
  void add(const std::string& id, int64_t ended, int64_t minutes, const std::string& last,
           const std::string& source = "claude-code") {
    // The title and project path built here are the values EachWallIsReportedOnce expects back
    // from newest_wall_session ("title w1", "/p/w1").
    Session s{id, source, "title " + id, "proj", "/p/" + id, "", ended, 2, 0};
    ASSERT_TRUE(put_session(*db_, s));
    // Zero leaves the column as put_session stored it; negative values are written as given, which
    // MedianIsTheLowerMiddle relies on.
    if (minutes != 0) {
      Stmt st = db_->prepare("UPDATE sessions SET active_minutes = ?1 WHERE session_id = ?2");
      st.bind(1, minutes).bind(2, id);
      ASSERT_TRUE(st.run());
    }
    // Every session gets a "You" turn, so an empty `last` still leaves messages but no Assistant
    // turn.
    std::vector<Turn> turns = {{"You", "please carry on"}};
    if (!last.empty()) turns.push_back({"Assistant", last});
    ASSERT_TRUE(put_messages(*db_, id, turns, "fp"));
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

// Markers only count for their own source, matched by exact case: "codex" and "Claude-Code" fail
// on the same notice text, and "You have hit a limit" matches no marker.
TEST(LimitNotice, Table) {
  struct Case {
    std::string source;
    std::string body;
    bool wall;
  };
  const std::vector<Case> cases = {
      {"claude-code", kSpend, true},
      {"claude-code", "YOU'VE HIT YOUR MONTHLY SPEND LIMIT", true},
      {"claude-code", "API Error: 429 … from=cc_cli_limit", true},
      {"claude-code", "You've hit your session limit · resets 3pm (Europe/Paris)", true},
      {"claude-code", "You have hit a limit", false},
      {"codex", kSpend, false},
      {"cursor", "You've hit your session limit", false},
      {"Claude-Code", kSpend, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_limit_notice(c.source, c.body), c.wall) << c.body;
}

// The notices current Claude Code versions end a stopped session with: any
// word, or none, between "your" and "limit".
TEST(LimitNotice, HitYourLimitFamily) {
  struct Case {
    std::string body;
    bool wall;
  };
  // The slot takes one run of non-blank characters or none, so "5-hour" fits, while a tab, two
  // words, or "you have" do not.
  const std::vector<Case> cases = {
      {"You've hit your session limit · resets 3pm", true},
      {"You've hit your weekly limit · resets 5pm (America/Detroit)", true},
      {"You've hit your limit · resets 10pm", true},
      {"You've hit your Opus limit · resets Mon 9am", true},
      {"Sorry. you've hit your 5-hour limit", true},
      {"You've hit your weekly\tlimit", false},
      {"You've hit your weekly usage limit", false},
      {"You've hit your stride; no limit in sight", false},
      {"You've hit your", false},
      {"You have hit your weekly limit", false},
  };
  for (const Case& c : cases) {
    // The same notice typed with a curly apostrophe (U+2019).
    std::string curly = c.body;
    // Only the first straight apostrophe is replaced; bodies without one make `curly` equal to the
    // body.
    if (size_t at = curly.find('\''); at != std::string::npos) curly.replace(at, 1, "’");
    for (const std::string& body : {c.body, curly}) {
      EXPECT_EQ(is_limit_notice("claude-code", body), c.wall) << body;
      // No marker exists for "codex", so every body fails there.
      EXPECT_FALSE(is_limit_notice("codex", body)) << body;
    }
  }
}

TEST(LimitNotice, CurlyApostropheInEveryMarker) {
  EXPECT_TRUE(is_limit_notice("claude-code", "You’ve hit your monthly spend limit."));
  EXPECT_TRUE(is_limit_notice("claude-code", "YOU’VE HIT YOUR SESSION LIMIT"));
  // Only U+2019 is read as a straight apostrophe; the left single quote U+2018 stays and the match
  // fails.
  EXPECT_FALSE(is_limit_notice("claude-code", "You‘ve hit your session limit"));  // U+2018
}

TEST(LimitNotice, WordSlotMatchesOneWordOrNone) {
  EXPECT_TRUE(marker_found("a b c", "a * c"));
  EXPECT_TRUE(marker_found("a c", "a * c"));
  EXPECT_TRUE(marker_found("x a b a c", "a * c"));  // a later head still counts
  // The slot holds one word, so two words between "a" and "c" do not match.
  EXPECT_FALSE(marker_found("a b b c", "a * c"));
  // Two blanks with nothing between them do not make an empty slot.
  EXPECT_FALSE(marker_found("a  c", "a * c"));
  EXPECT_TRUE(marker_found("plain text", "plain"));
}

// Only "last" is a wall: "earlier" has the notice in an earlier Assistant turn but ends with
// "done", "person" has it in a You turn, "quiet" has no Assistant turn, codex has no markers and
// "missing" has no messages.
TEST_F(BurnTest, OnlyTheLastAssistantMessageCounts) {
  add("last", 1, 0, kSpend);
  ASSERT_TRUE(put_session(*db_, Session{"earlier", "claude-code", "", "", "", "", 2, 3, 0}));
  ASSERT_TRUE(put_messages(*db_, "earlier",
                           {{"Assistant", kSpend}, {"You", "ok"}, {"Assistant", "done"}}, "f"));
  ASSERT_TRUE(put_session(*db_, Session{"person", "claude-code", "", "", "", "", 3, 2, 0}));
  ASSERT_TRUE(put_messages(*db_, "person", {{"Assistant", "hi"}, {"You", kSpend}}, "f"));
  add("quiet", 4, 0, "");
  add("codex", 5, 0, kSpend, "codex");

  EXPECT_TRUE(hit_usage_limit(*db_, "last", "claude-code"));
  EXPECT_FALSE(hit_usage_limit(*db_, "earlier", "claude-code"));
  EXPECT_FALSE(hit_usage_limit(*db_, "person", "claude-code"));
  EXPECT_FALSE(hit_usage_limit(*db_, "quiet", "claude-code"));
  EXPECT_FALSE(hit_usage_limit(*db_, "codex", "codex"));
  EXPECT_FALSE(hit_usage_limit(*db_, "missing", "claude-code"));
  // The final Assistant turn is returned, not the first one.
  EXPECT_EQ(last_assistant_message(*db_, "earlier"), "done");
}

// Values are sorted and the lower middle taken: {10,30,20} gives 20, {10,20,30,40} gives 20;
// {-5,-3} yields 0 and {-5,4,9} yields 4. The 1000-minute session without a notice never enters
// the median.
TEST_F(BurnTest, MedianIsTheLowerMiddle) {
  struct Case {
    std::vector<int64_t> minutes;
    uint32_t median;
  };
  const std::vector<Case> cases = {
      {{10, 30, 20}, 20}, {{10, 20, 30, 40}, 20}, {{7}, 7}, {{-5, -3}, 0}, {{-5, 4, 9}, 4}};
  for (const Case& c : cases) {
    // Clearing sessions keeps walls of the previous case out of the count, since the ids w0, w1, …
    // are reused.
    ASSERT_TRUE(db_->exec("DELETE FROM sessions"));
    for (size_t i = 0; i < c.minutes.size(); i++)
      add("w" + std::to_string(i), 100 + static_cast<int64_t>(i), c.minutes[i], kSpend);
    add("not-a-wall", 200, 1000, "all done");
    std::vector<BurnReading> got = burn_readings(*db_, {"claude-code"}, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].label, "Claude Code");
    EXPECT_EQ(got[0].walls, c.minutes.size());
    EXPECT_EQ(got[0].median_minutes, c.median);
  }
}

// With since 1000, "old" (999) drops out and "edge" (1000) stays; codex is listed first but has no
// markers, and gemini has no sessions, so neither gets a reading. Median of 30 and 10 is the lower
// one, 10.
TEST_F(BurnTest, ReadingsFollowTheSourceListAndStartTime) {
  add("old", 999, 50, kSpend);
  add("edge", 1000, 30, kSpend);
  add("new", 2000, 10, kSpend);
  add("codex-wall", 2000, 10, kSpend, "codex");
  std::vector<BurnReading> got = burn_readings(*db_, {"codex", "claude-code", "gemini"}, 1000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].walls, 2u);
  EXPECT_EQ(got[0].median_minutes, 10u);
  // A source with no walls after the cutoff yields no reading at all rather than one with zero
  // walls.
  EXPECT_TRUE(burn_readings(*db_, {"claude-code"}, 3000).empty());
  EXPECT_EQ(json_dump(burn_readings_json(got)),
            R"([{"label":"Claude Code","walls":2,"medianMinutes":10}])");
}

TEST_F(BurnTest, EachWallIsReportedOnce) {
  add("w1", 100, 5, kSpend);
  add("plain", 200, 5, "finished");
  // Nothing reported yet: the newest wall comes back and is recorded.
  std::optional<WallSession> w = newest_wall_session(*db_);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->session_id, "w1");
  EXPECT_EQ(w->source, "claude-code");
  EXPECT_EQ(w->title, "title w1");
  EXPECT_EQ(w->project_path, "/p/w1");
  EXPECT_EQ(settings_get(*db_, "wall_seen"), "w1");
  // The newest wall now equals wall_seen, so a second call reports nothing.
  EXPECT_EQ(newest_wall_session(*db_), std::nullopt);

  // A newer wall replaces it; the older one is not reported again.
  add("w2", 300, 5, "You've hit your session limit · resets 5pm");
  w = newest_wall_session(*db_);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->session_id, "w2");
  EXPECT_EQ(settings_get(*db_, "wall_seen"), "w2");
  EXPECT_EQ(newest_wall_session(*db_), std::nullopt);
  // A call that reports nothing leaves the recorded id unchanged.
  EXPECT_EQ(settings_get(*db_, "wall_seen"), "w2");
}

TEST_F(BurnTest, SeenNewestStopsAtOnceAndOldWallsAreNeverReported) {
  add("older-wall", 100, 5, kSpend);
  add("newest", 200, 5, "done");
  ASSERT_TRUE(settings_set(*db_, "wall_seen", "newest"));
  // The newest session matches wall_seen, so the walk stops there and the older wall behind it is
  // never reported.
  EXPECT_EQ(newest_wall_session(*db_), std::nullopt);

  ASSERT_TRUE(settings_set(*db_, "wall_seen", "somewhere-else"));
  // Six newer sessions without a notice push "older-wall" out of the six newest, so it is not
  // found even though wall_seen names no known session.
  for (int i = 0; i < 6; i++) add("n" + std::to_string(i), 300 + i, 5, "done");
  EXPECT_EQ(newest_wall_session(*db_), std::nullopt);
  EXPECT_EQ(settings_get(*db_, "wall_seen"), "somewhere-else");
}

}  // namespace
}  // namespace vorn
