// The indexing pass and recent work as a person drives them: `vorn-dev index`,
// `vorn-dev recent --json` and the pages' commands on a fixture home.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "capture/transcripts/transcript_file.h"
#include "index/index_db.h"
#include "index/turn_reading.h"
#include "recall/outbound/tests/shape_table.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"

namespace vorn {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

TEST(VornDevIndex, StoresThenNothingThenTheAppendedTranscript) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  std::string lines = jl({{"type", "ai-title"}, {"aiTitle", "Fix login"}}) +
                      jl(claude_user("why does login fail", "2026-01-01T10:00:00Z")) +
                      jl(claude_assistant("the token expired", "2026-01-01T10:00:05Z"));
  std::string path = claude_file(home, "c1", lines);
  claude_file(home, "c2",
              jl({{"type", "ai-title"}, {"aiTitle", "Other"}}) +
                  jl(claude_user("hello", "2026-01-01T09:00:00Z")));

  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("stored 2 (2 new, 0 changed)"), std::string::npos) << out;
  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("stored 0 (0 new, 0 changed), unchanged 2"), std::string::npos) << out;

  claude_file(home, "c1", lines + jl(claude_user("and now?", "2026-01-01T10:05:00Z")));
  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("changed   claude-code c1"), std::string::npos) << out;
  EXPECT_NE(out.find("stored 1 (0 new, 1 changed)"), std::string::npos) << out;

  out = testing::run_vorn_dev({"recent", "--json"}, &status);
  EXPECT_EQ(status, 0);
  std::optional<json> list = parse_json(out);
  ASSERT_TRUE(list && list->is_array() && list->size() == 2) << out;
  EXPECT_EQ(json_dump((*list)[0]),
            R"({"activeMinutes":5,"branch":"main","endedAt":1767261900000,)"
            R"("lastPrompt":"","project":"/home/me/app","projectName":"app","sessionId":"c1",)"
            R"("source":"claude-code","title":"Fix login","turns":2})");
  // Key order as written (json sorts them on parsing, so look at the text).
  EXPECT_TRUE(out.starts_with(R"([{"sessionId":"c1","project":"/home/me/app","projectName")"))
      << out;
}

// Under scripts/run what the pass prints goes to standard error, which an MCP
// client that starts it keeps in its log: a stored title leaves through the
// gate there as through every other exit.
TEST(VornDevIndex, ATitleIsPrintedThroughTheGate) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  std::string token = shape_random(58, 1, 36, kShapeBody);
  std::string key = shape_random(58, 2, 64, kShapeBody);
  claude_file(home, "t1",
              jl({{"type", "ai-title"}, {"aiTitle", "Rotate ghp_" + token + " today"}}) +
                  jl(claude_user("rotate it", "2026-01-01T10:00:00Z")));
  claude_file(home, "sk-ant-api03-" + key,
              jl({{"type", "ai-title"}, {"aiTitle", "A file named after a key"}}) +
                  jl(claude_user("what is this file", "2026-01-01T11:00:00Z")));
  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Rotate [redacted: github token] today"), std::string::npos) << out;
  EXPECT_NE(out.find("A file named after a key"), std::string::npos) << out;
  EXPECT_EQ(out.find(token), std::string::npos) << out;
  EXPECT_EQ(out.find(key.substr(0, 20)), std::string::npos) << out;
}

// What a Codex session file gave is kept in the index: a listing in a fresh
// process reads only the files that moved since (seen here by a stored row
// that says something else than the file, until the file changes).
TEST(VornDevIndex, CodexFilesAreReadAgainOnlyWhenTheyMove) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  using fixtures::codex_message;
  using fixtures::codex_meta;
  std::string content = jl(codex_meta("2026-01-01T10:00:00Z", "/home/me/app")) +
                        jl(codex_message("2026-01-01T10:00:01Z", "user", "make the parser faster")) +
                        jl(codex_message("2026-01-01T10:00:09Z", "assistant", "done"));
  std::string path = fixtures::codex_file(home, "2026/01/01/rollout-a.jsonl", content);
  std::string none = fixtures::codex_file(
      home, "2026/01/01/rollout-none.jsonl",
      jl(codex_message("2026-01-01T09:00:01Z", "assistant", "no prompt")));
  // Listed while just written, a file would rightly be read again once it
  // settled: the listings below would not agree when they run far apart.
  for (const std::string& p : {path, none}) fixtures::wait_until_settled(p, kStampSettleNs);
  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(out.find("stored 1 (1 new, 0 changed)"), std::string::npos) << out;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    Stmt rows = db->prepare("SELECT path, item, title FROM codex_digest ORDER BY path");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.text(0), path);
    EXPECT_EQ(rows.int64(1), 1);
    EXPECT_EQ(rows.text(2), "make the parser faster");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.int64(1), 0);  // the file without a prompt is remembered too
    EXPECT_FALSE(rows.next());
    rows = Stmt();
    ASSERT_TRUE(db->exec("UPDATE codex_digest SET title = 'as remembered' WHERE item = 1"));
  }
  out = testing::run_vorn_dev({"index", "--all"}, &status);
  EXPECT_NE(out.find("as remembered"), std::string::npos) << out;
  fixtures::codex_file(home, "2026/01/01/rollout-a.jsonl",
                       content + jl(codex_message("2026-01-01T10:01:00Z", "user", "and tests")));
  out = testing::run_vorn_dev({"index", "--all"}, &status);
  EXPECT_EQ(out.find("as remembered"), std::string::npos) << out;
  EXPECT_NE(out.find("make the parser faster"), std::string::npos) << out;
  // A file that is gone leaves no row.
  std::filesystem::remove(path);
  testing::run_vorn_dev({"index"}, &status);
  std::optional<Db> db = open_index();
  Stmt count = db->prepare("SELECT count(*) FROM codex_digest");
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.int64(0), 1);
}

// Transcripts the pass leaves out are counted with their reason, so a person
// whose transcripts are all skipped sees why; what is indexed is the same.
TEST(VornDevIndex, SaysWhatItSkippedAndWhy) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  claude_file(home, "titled", jl({{"type", "ai-title"}, {"aiTitle", "Fix login"}}) +
                                  jl(claude_user("why", "2026-01-01T10:00:00Z")));
  // Neither a title nor a last-prompt line: listed by what the person asked.
  claude_file(home, "untitled", jl(claude_user("hello", "2026-01-01T09:00:00Z")));
  claude_file(home, "empty", "");
  // A file of any size is read (a sparse one: no disk is used); this one has
  // nothing to list it by.
  std::string big = claude_file(home, "big", "");
  ASSERT_EQ(::truncate(big.c_str(), (64ll << 20) + 1), 0);
  // A turn too long to hold whole is stored cut, and said to be.
  claude_file(home, "long-turn",
              jl({{"type", "ai-title"}, {"aiTitle", "Pasted a log"}}) +
                  jl(claude_user(std::string(9 << 20, 'x'), "2026-01-01T08:00:00Z")));
  // A link to nothing cannot be read.
  ASSERT_EQ(::symlink("/nonexistent/x.jsonl", home.at(".claude/projects/-home-me-app/gone.jsonl").c_str()), 0);
  // A Codex session without a prompt of the person.
  fixtures::codex_file(home, "2026/01/02/silent.jsonl",
             jl(fixtures::codex_meta("2026-01-02T09:00:00Z", "/home/me/api")));

  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("stored 3 (3 new, 0 changed)"), std::string::npos) << out;
  EXPECT_NE(out.find("untitled  1 turns  hello\n"), std::string::npos) << out;
  EXPECT_NE(out.find("long-turn  1 turns  (1 cut)  Pasted a log\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cut 1 turn longer than 8 MB: the first 8 MB of each is kept\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("skipped 4: 1 unreadable, 3 without a prompt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("index: 3 conversations"), std::string::npos) << out;
}

// Writes `count` Claude transcripts of one prompt each, c000 the oldest, and
// waits until they are old files: files read while fresh are rightly read
// again once they settle, which would put them back in a pass's queue.
void old_transcripts(testing::TempHome& home, int count) {
  std::string last;
  for (int i = 0; i < count; i++) {
    char id[16], when[32];
    std::snprintf(id, sizeof id, "c%03d", i);
    std::snprintf(when, sizeof when, "2026-01-01T%02d:%02d:00Z", i / 60, i % 60);
    last = claude_file(home, id,
                       jl({{"type", "ai-title"}, {"aiTitle", std::string("Task ") + id}}) +
                           jl(claude_user(std::string("question ") + id, when)));
  }
  fixtures::wait_until_settled(last, kStampSettleNs);
}

// A home with more conversations of a kind than one pass takes is stored
// whole over the passes that follow, newest first, each saying how many
// remain; --until-done runs them one after another.
TEST(VornDevIndex, PassesReachEveryConversationNewestFirst) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  old_transcripts(home, 503);
  int status = 0;
  std::string out = testing::run_vorn_dev({"index", "--until-done"}, &status);
  EXPECT_EQ(status, 0) << out;
  size_t first = out.find("stored 500 (500 new, 0 changed), unchanged 0, no text 0, failed 0, "
                          "remaining 3\n");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("remaining 3: new or changed conversations beyond this pass's 500 of each "
                     "kind; the next pass takes them, newest first\n"),
            std::string::npos)
      << out;
  size_t second = out.find("stored 3 (3 new, 0 changed), unchanged 497, no text 0, failed 0, "
                           "remaining 0\n");
  EXPECT_NE(second, std::string::npos) << out;
  // The oldest three came last.
  for (const char* id : {"c000", "c001", "c002"}) {
    size_t at = out.find(std::string("new       claude-code ") + id);
    EXPECT_TRUE(at != std::string::npos && at > first && at < second) << id << "\n" << out;
  }
  EXPECT_NE(out.find("index: 503 conversations"), std::string::npos) << out;
  EXPECT_EQ(out.find("skipped"), std::string::npos) << out;

  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("stored 0 (0 new, 0 changed), unchanged 500, no text 0, failed 0, "
                     "remaining 0\n"),
            std::string::npos)
      << out;
}

// The first build of the index is under way until the pass that leaves
// nothing behind: after the first of two passes the overview's figures still
// say reading (a pass that leaves conversations for the next is no end),
// after the second they do not, and a later pass changes nothing of that.
TEST(VornDevIndex, ReadingIsUnderWayUntilThePassThatLeavesNothing) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  // One more than a pass takes of a kind.
  old_transcripts(home, 501);
  auto totals = [] {
    int status = 0;
    std::string out = testing::run_vorn_dev({"invoke", "index_totals"}, &status);
    EXPECT_EQ(status, 0) << out;
    std::optional<json> answer = parse_json(out);
    EXPECT_TRUE(answer && answer->is_object()) << out;
    return answer && answer->is_object() ? *answer : json::object();
  };
  EXPECT_EQ(totals().value("reading", false), true) << "before any pass";
  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(", remaining 1\n"), std::string::npos) << out;
  json after_one = totals();
  EXPECT_EQ(after_one.value("conversations", -1), 500) << after_one.dump();
  EXPECT_EQ(after_one.value("reading", false), true) << after_one.dump();

  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(", remaining 0\n"), std::string::npos) << out;
  json after_two = totals();
  EXPECT_EQ(after_two.value("conversations", -1), 501) << after_two.dump();
  EXPECT_EQ(after_two.value("reading", true), false) << after_two.dump();

  // A pass over a new conversation later: the first build stays over.
  claude_file(home, "later",
              jl({{"type", "ai-title"}, {"aiTitle", "Later"}}) +
                  jl(claude_user("one more", "2026-01-02T10:00:00Z")));
  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(totals().value("reading", true), false);
}

// A turn written after the zeros an interrupted append left is stored, and
// the pass says what its line lost.
TEST(VornDevIndex, ATurnAfterNulBytesIsStoredAndTheLossSaid) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  claude_file(home, "z1",
              jl({{"type", "ai-title"}, {"aiTitle", "Zeros"}}) +
                  jl(claude_user("why does login fail", "2026-01-01T10:00:00Z")) +
                  std::string(4096, '\0') +
                  jl(claude_assistant(json::array({{{"type", "text"}, {"text", "the token expired"}}}),
                                      "2026-01-01T10:00:05Z")));
  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("z1  2 turns  (1 line lost 4096 NUL bytes)  Zeros\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("dropped 4096 NUL bytes at the start of 1 line (what an interrupted write "
                     "leaves); each line was read from its first other byte\n"),
            std::string::npos)
      << out;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(session_messages(*db, "z1"),
            (std::vector<Turn>{{"You", "why does login fail"}, {"Assistant", "the token expired"}}));
}

// When the index refuses every write (a full disk), the pass says why and
// exits with a failure instead of reporting success.
TEST(VornDevIndex, NothingStoredSaysWhyAndFails) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  for (const char* id : {"a", "b"})
    claude_file(home, id, jl({{"type", "ai-title"}, {"aiTitle", std::string("T ") + id}}) +
                              jl(claude_user("q", "2026-01-01T10:00:00Z")));
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TRIGGER full BEFORE INSERT ON seen "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  }
  testing::ProgramResult r = testing::run_program({testing::bin_dir() + "/vorn-dev", "index"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("failed 2 (database or disk is full)"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vorn-dev: nothing could be stored: database or disk is full\n");
}

// A disk that fills up during the pass (a small memory file system under the
// index, in a mount namespace of this test's own): SQLite rolls the batch
// back itself, and what the person is told is the disk, not the clean-up
// after it ("cannot rollback - no transaction is active"); some conversations
// were stored, the others failed, so the pass fails, saying how many and why.
TEST(VornDevIndex, AFullDiskSaysSoAndFails) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a file system here (needs root)";
  testing::TempHome home;
  std::string data = home.at("small-disk");
  std::filesystem::create_directories(data);
  ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
      << std::strerror(errno);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);  // TempHome puts it back
  // About 3 MB of conversations for a 1 MB disk.
  for (int i = 0; i < 60; i++) {
    std::string id = "c" + std::to_string(i);
    std::string words;
    for (int w = 0; w < 5000; w++) words += "w" + std::to_string(i * 5000 + w) + " ";
    claude_file(home, id, jl({{"type", "ai-title"}, {"aiTitle", "T " + id}}) +
                              jl(claude_user(words, "2026-01-01T10:00:00Z")) +
                              jl(claude_assistant("noted", "2026-01-01T10:00:05Z")));
  }
  testing::ProgramResult r = testing::run_program({testing::bin_dir() + "/vorn-dev", "index"});
  ::umount2(data.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("(database or disk is full)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("could not be stored: database or disk is full\n"), std::string::npos)
      << r.err << r.out;
  EXPECT_EQ((r.out + r.err).find("cannot rollback"), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("no transaction is active"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorn
