// The vorn-dev commands over a small fixture index: memory, how-i-work, walls.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// status keeps -1 unless run_vorn_dev writes the exit status.
struct DevRun {
  int status = -1;
  std::string out;
};

DevRun vorn_dev(const std::vector<std::string>& args) {
  DevRun r;
  r.out = testing::run_vorn_dev(args, &r.status);
  return r;
}

// The test checks memory, how-i-work and walls against one fixture index, with exact expected
// output.
TEST(DevCommands, MemoryInstructionsAndWallsOnAFixtureIndex) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    int64_t now = now_ms();
    // This is session a, in "/w/my shop" and ended now. Its 90 minutes plus b's 30 give the "about
    // 2 hours" (120 min), and its 2 turns plus b's 2 give "4 exchanges".
    ASSERT_TRUE(put_session(
        *db, Session{"a", "claude-code", "Cart", "shop", "/w/my shop", "", now, 2, 90}));
    // The assistant turn is a usage-limit notice, so a is the only wall in this home.
    ASSERT_TRUE(put_messages(*db, "a",
                             {{"You", "Always use pnpm for packages."},
                              {"Assistant", "You've hit your session limit · resets 3pm"}},
                             "f"));
    ASSERT_TRUE(put_session(
        *db, Session{"b", "codex", "Checkout", "shop", "/w/my shop", "", now - 1000, 2, 30}));
    // b says the same sentence with another prefix and ending, so it counts as said in 2 separate
    // conversations ("2x").
    ASSERT_TRUE(put_messages(
        *db, "b", {{"You", "ok. Always use pnpm for packages!"}, {"Assistant", "Done."}}, "f"));
  }

  // The transcript on disk supplies "It started with". Its double space comes out as one space in
  // the expected text.
  home.write(".claude/projects/-w-my-shop/b.jsonl",
             R"({"type":"user","message":{"content":"set up the  shop"}})"
             "\n");

  DevRun memory = vorn_dev({"memory", "/w/my shop"});
  EXPECT_EQ(memory.status, 0);
  EXPECT_EQ(memory.out,
            "# What I am working on: shop\n\n"
            "2 conversations across claude-code, codex, 4 exchanges, about 2 hours of work.\n\n"
            "It started with: set up the shop\n\n"
            "## What has been worked on\n\n- Cart\n- Checkout\n\n"
            "## Decided along the way\n\n"
            "Their own sentences about this project, newest first, never paraphrased. The number "
            "is how many separate conversations said it. A 1 is something decided once, not "
            "something weaker.\n\n"
            "- Always use pnpm for packages (2x)\n\n"
            "Everything above the recorded section is quoted, word for word, from conversations "
            "already on this machine. None of it was generated.\n");
  // A trailing slash is a different path, so no memory is found and the exit status is 1.
  EXPECT_EQ(vorn_dev({"memory", "/w/my shop/"}).status, 1);

  DevRun rules = vorn_dev({"how-i-work"});
  EXPECT_EQ(rules.status, 0);
  // The sentence said in two conversations appears once in the rules.
  EXPECT_EQ(rules.out,
            "# How I work\n\nThings I have told assistants before, taken from my own "
            "conversations. Apply them unless I say otherwise.\n\n"
            "- Always use pnpm for packages\n");

  DevRun walls = vorn_dev({"walls"});
  EXPECT_EQ(walls.status, 0);
  // Only a (claude-code) has a notice; b (codex) has none. The median of a single 90 is 90.
  EXPECT_EQ(walls.out,
            "burn meter, last 7 days:\n"
            "  Claude Code: 1 stop, median 90 active minutes before a stop\n"
            "newest unreported wall: a (Claude Code)\n  title: Cart\n  project: /w/my shop\n");
  // The first walls run recorded a as reported, so a second run finds no unreported wall.
  EXPECT_TRUE(vorn_dev({"walls"}).out.ends_with("newest unreported wall: none\n"));
}

// A reading command pointed at a HOME that does not exist says so and leaves
// it not existing; in a home without an index it creates none.
TEST(DevCommands, ReadingCommandsNeverCreateAHome) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  const std::string dev = testing::bin_dir() + "/vorn-dev";
  const std::vector<std::vector<std::string>> reads = {{"how-i-work"},
                                                       {"how-i-work", "--json"},
                                                       {"memory", "/w/shop"},
                                                       {"search", "pnpm"},
                                                       {"walls"},
                                                       {"recent"},
                                                       {"handover", "s1"},
                                                       {"export", "s1"}};
  // This path inside the temporary home is never created by the test.
  const std::string missing = home.at("no-such-home");
  for (const std::vector<std::string>& args : reads) {
    std::vector<std::string> argv = {dev};
    argv.insert(argv.end(), args.begin(), args.end());
    // With HOME pointing at a folder that does not exist, each command must fail and leave it
    // absent.
    testing::ProgramResult r = testing::run_program(argv, {{"HOME", missing}});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(r.err.starts_with("vorn-dev: ")) << args[0] << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(missing)) << args[0];
  }
  // The second pass uses the temporary home, which exists but holds no index. Each command must
  // report "nothing indexed" and create no data folder.
  for (const std::vector<std::string>& args : reads) {
    if (args[0] == "recent") continue;  // lists transcripts, keeping their digests in an index
    std::vector<std::string> argv = {dev};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::ProgramResult r = testing::run_program(argv);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("nothing indexed"), std::string::npos) << args[0] << ": " << r.err;
    // This is the folder under HOME that the test expects a created index to live in.
    EXPECT_FALSE(std::filesystem::exists(home.at(".local/share/app.vorn.desktop"))) << args[0];
  }
}

// The three notices current Claude Code versions stop with are three stops.
TEST(DevCommands, WallsCountsEveryHitYourLimitNotice) {
  // The test covers three different Claude Code limit notices, each in its own session.
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    // Ended times of now − i make s0 the newest, so s0 is the unreported wall printed.
    int64_t now = now_ms();
    const std::vector<std::string> notices = {
        "You've hit your session limit · resets 3pm",
        "You've hit your weekly limit · resets 5pm (America/Detroit)",
        "You've hit your limit · resets 10pm"};
    for (size_t i = 0; i < notices.size(); i++) {
      std::string id = "s" + std::to_string(i);
      ASSERT_TRUE(put_session(
          *db, Session{id, "claude-code", "T", "shop", "/w/shop", "", now - static_cast<int64_t>(i),
                       2, static_cast<uint32_t>(10 * (i + 1))}));
      ASSERT_TRUE(put_messages(*db, id, {{"You", "go on"}, {"Assistant", notices[i]}}, "f"));
    }
  }
  DevRun walls = vorn_dev({"walls"});
  EXPECT_EQ(walls.status, 0);
  EXPECT_EQ(walls.out,
            "burn meter, last 7 days:\n"
            "  Claude Code: 3 stops, median 20 active minutes before a stop\n"
            "newest unreported wall: s0 (Claude Code)\n  title: T\n  project: /w/shop\n");
}

}  // namespace
}  // namespace vorn
