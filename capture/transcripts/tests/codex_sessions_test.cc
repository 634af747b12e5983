/*
 * Tests the Codex transcript reader against JSONL files written under a temporary home.
 * digest_codex_session turns one rollout file into a WorkItem. scan_codex_sessions walks the
 * sessions folder and digests the newest files up to a limit. read_codex_session renders one
 * session as "You:" and "Assistant:" blocks. The scan tests rewrite, re-time and delete files
 * between calls, showing that a changed file is read again and a deleted one drops out.
 */
#include "capture/transcripts/codex_sessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/agent_fixtures.h"
#include "capture/transcripts/transcript_text.h"

namespace vorn {
namespace {

using fixtures::codex_file;
using fixtures::codex_line;
using fixtures::codex_message;
using fixtures::codex_meta;
using fixtures::jl;

// This is an injected environment block, not a prompt. A session made only of it yields no
// WorkItem, and it never appears in titles, turn counts or rendered text.
constexpr const char* kContext =
    "<environment_context>\n  <cwd>/w</cwd>\n  <shell>bash</shell>\n</environment_context>";

// Joins each line's jl form into one file body, so a caller can append a malformed or unfinished
// tail.
std::string session(const std::vector<json>& lines) {
  std::string out;
  for (const json& l : lines) out += jl(l);
  return out;
}

TEST(CodexDigest, PromptsTitleAndProject) {
  testing::TempHome home;
  // The trailing "{\"truncated\":" is an unfinished last line, which the digest must tolerate
  // without losing the lines before it.
  std::string path = codex_file(
      home, "2026/01/01/rollout-a.jsonl",
      session({codex_meta("2026-01-01T10:00:00Z", "/home/me/api"),
               codex_message("2026-01-01T10:00:01Z", "developer", "rules"),
               codex_message("2026-01-01T10:00:01Z", "user", kContext),
               codex_message("2026-01-01T10:00:02Z", "user", "  add   a\nlogin   page  "),
               codex_message("2026-01-01T10:00:03Z", "assistant", "done"),
               codex_message("2026-01-01T10:03:00Z", "user", "now the tests")}) +
          "{\"truncated\":");
  std::optional<WorkItem> item = digest_codex_session(path, 5);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->session_id, "rollout-a");
  EXPECT_EQ(item->source, "codex");
  EXPECT_EQ(item->project, "/home/me/api");
  EXPECT_EQ(item->project_name, "api");
  // The title comes from the first real user prompt, with runs of whitespace collapsed and the
  // ends trimmed: "  add   a\nlogin   page  " becomes "add a login page". The developer message
  // and the context block are passed over.
  EXPECT_EQ(item->title, "add a login page");
  EXPECT_EQ(item->last_prompt, "now the tests");
  // Only the two real user prompts count as turns; the injected context and the assistant reply do
  // not.
  EXPECT_EQ(item->turns, 2);
  EXPECT_EQ(item->branch, "");
  EXPECT_EQ(item->ended_at, *rfc3339_ms("2026-01-01T10:03:00Z"));
  EXPECT_EQ(item->started_at, *rfc3339_ms("2026-01-01T10:00:00Z"));
  // The prompts run from 10:00:00 to 10:03:00 with no long pause, so all 3 minutes count as
  // active.
  EXPECT_EQ(item->active_minutes, 3);
}

TEST(CodexDigest, OnlyInjectedContextIsNoSession) {
  testing::TempHome home;
  std::string path = codex_file(home, "a.jsonl",
                                session({codex_message("2026-01-01T10:00:00Z", "user", kContext)}));
  // A context-only session, an empty file and a missing file all give no item.
  EXPECT_EQ(digest_codex_session(path, 0), std::nullopt);
  EXPECT_EQ(digest_codex_session(codex_file(home, "e.jsonl", ""), 0), std::nullopt);
  EXPECT_EQ(digest_codex_session(home.at("missing.jsonl"), 0), std::nullopt);
}

TEST(CodexDigest, TimesFromEveryLineInEveryForm) {
  testing::TempHome home;
  // Builds flat lines with role and content at the top level, with no payload object.
  auto at = [](const json& ts, const char* role) {
    return json{{"timestamp", ts}, {"role", role}, {"content", "text"}};
  };
  // 0 s, 4 min, 15 min, 18 min: the 11-minute gap does not count.
  std::string path = codex_file(home, "a.jsonl",
                                session({at(1700000000, "user"), at(1700000240000, "assistant"),
                                         at("2023-11-14T22:28:20Z", "assistant"),
                                         at(1700001080, "assistant"), at(1.5, "assistant")}));
  std::optional<WorkItem> item = digest_codex_session(path, 0);
  ASSERT_TRUE(item);
  // 1700000000 s and the RFC 3339 text are 0 and 15 min after the start.
  EXPECT_EQ(*rfc3339_ms("2023-11-14T22:28:20Z"), 1700000900000);
  // The times are 0, 4, 15 and 18 minutes after the start. The gaps of 4 and 3 minutes count, but
  // the 11-minute gap does not, giving 7.
  EXPECT_EQ(item->active_minutes, 7);
  // The seconds value 1700001080 is scaled to milliseconds for the end time.
  EXPECT_EQ(item->ended_at, 1700001080000);
}

TEST(CodexDigest, FieldsFallBackToPayloadOnlyWhenAbsent) {
  testing::TempHome home;
  // The top-level role is present but not a text: no fallback to the payload.
  json wrong_type = {{"timestamp", "2026-01-01T10:00:00Z"},
                     {"role", 5},
                     {"payload", {{"role", "user"}, {"content", "hidden"}}}};
  json top = {{"timestamp", "2026-01-01T10:00:01Z"},
              {"role", "user"},
              {"content", "top level"},
              {"cwd", "/top"}};
  std::string path = codex_file(home, "a.jsonl", session({wrong_type, top}));
  std::optional<WorkItem> item = digest_codex_session(path, 0);
  ASSERT_TRUE(item);
  // One turn means the first line added nothing: its role 5 is not text, and its payload's role
  // and content were not consulted.
  EXPECT_EQ(item->turns, 1);
  EXPECT_EQ(item->title, "top level");
  // A cwd at the top level of a message line sets the project.
  EXPECT_EQ(item->project, "/top");
}

TEST(CodexDigest, TitlesAreCutByCharacters) {
  testing::TempHome home;
  std::string prompt(120, 'x');
  std::string path =
      codex_file(home, "a.jsonl", session({codex_message("2026-01-01T10:00:00Z", "user", prompt)}));
  std::optional<WorkItem> item = digest_codex_session(path, 0);
  // 120 characters are cut to 90 plus the U+2026 ellipsis, while last_prompt keeps the whole text.
  EXPECT_EQ(item->title, std::string(90, 'x') + "\u2026");
  EXPECT_EQ(item->last_prompt, prompt);
}

TEST(CodexScan, NewestFilesUpToTheLimitAndThreeLevelsDeep) {
  testing::TempHome home;
  auto write = [&](const std::string& rel, const std::string& prompt, int64_t mtime) {
    std::string content = prompt.empty()
                              ? session({codex_message("2026-01-01T10:00:00Z", "user", kContext)})
                              : session({codex_message("2026-01-01T10:00:00Z", "user", prompt)});
    std::string p = codex_file(home, rel, content);
    fixtures::set_mtime(p, mtime);
  };
  write("old.jsonl", "old prompt", 1000);
  write("a/b/c/deep3.jsonl", "deep", 2000);
  write("a/b/c/d/deep4.jsonl", "too deep", 9000);
  write("n1.jsonl", "", 5000);
  write("n2.jsonl", "", 6000);
  write("n3.jsonl", "", 7000);
  home.write(".codex/sessions/notes.txt", "x");

  std::vector<std::string> ids;
  for (const WorkItem& i : scan_codex_sessions(500)) ids.push_back(i.session_id);
  std::sort(ids.begin(), ids.end());
  // deep4 sits four folders below the root and is not listed, and notes.txt is ignored. n1 to n3
  // hold only context, so they give nothing.
  EXPECT_EQ(ids, (std::vector<std::string>{"deep3", "old"}));
  // The limit counts files: the three newest give nothing, and older ones do not stand in.
  EXPECT_TRUE(scan_codex_sessions(3).empty());
  // A session beyond the walk depth cannot be read by id either.
  EXPECT_EQ(read_codex_session("deep4"), std::nullopt);
  EXPECT_TRUE(read_codex_session("deep3"));
}

TEST(CodexScan, OnlyMovedFilesAreReadAgain) {
  testing::TempHome home;
  std::string p = codex_file(home, "a.jsonl",
                             session({codex_message("2026-01-01T10:00:00Z", "user", "first")}));
  fixtures::set_mtime(p, 1000);
  ASSERT_EQ(scan_codex_sessions(500).at(0).turns, 1);
  // Same size and modification time, other content (an edit in place with
  // the time put back): read again.
  codex_file(home, "a.jsonl", session({codex_message("2026-01-01T10:00:00Z", "user", "other")}));
  fixtures::set_mtime(p, 1000);
  // Equal size and mtime did not prevent a reread: the new title shows.
  EXPECT_EQ(scan_codex_sessions(500).at(0).title, "other");
  codex_file(home, "a.jsonl",
             session({codex_message("2026-01-01T10:00:00Z", "user", "first"),
                      codex_message("2026-01-01T10:01:00Z", "user", "second")}));
  fixtures::set_mtime(p, 2000);
  std::vector<WorkItem> items = scan_codex_sessions(500);
  ASSERT_EQ(items.size(), 1u);
  // The new mtime and content give two turns and a new last prompt.
  EXPECT_EQ(items[0].turns, 2);
  EXPECT_EQ(items[0].last_prompt, "second");
  unlink(p.c_str());
  // Once the file is deleted, the scan no longer returns its item.
  EXPECT_TRUE(scan_codex_sessions(500).empty());
}

TEST(CodexRead, YouAndAssistantBlocks) {
  testing::TempHome home;
  codex_file(home, "2026/01/01/s1.jsonl",
             session({codex_meta("2026-01-01T10:00:00Z", "/w"),
                      codex_message("t", "user", kContext), codex_message("t", "user", "  hello  "),
                      codex_line("t", "event_msg", {{"type", "agent_message"}, {"message", "dup"}}),
                      codex_message("t", "assistant", "hi there"),
                      codex_message("t", "assistant", "   ")}) +
                 "not json\n");
  // Text is trimmed and blocks are separated by a blank line. The context block, the event_msg
  // agent_message copy, the blank assistant reply and the final non-JSON line all leave no trace.
  EXPECT_EQ(read_codex_session("s1"), "You:\nhello\n\nAssistant:\nhi there");
  codex_file(home, "s2.jsonl", session({codex_meta("t", "/w")}));
  // A file with only the meta line has nothing to show.
  EXPECT_EQ(read_codex_session("s2"), std::nullopt);
  EXPECT_EQ(read_codex_session("nope"), std::nullopt);
  // An id containing a parent reference resolves to nothing.
  EXPECT_EQ(read_codex_session("../s1"), std::nullopt);
}

// Where an id was found is remembered from the last walk of the folder; a
// file that moved since is looked for again.
TEST(CodexRead, FindsASessionThatMovedAfterTheWalk) {
  testing::TempHome home;
  std::string old_path =
      codex_file(home, "2026/01/01/s1.jsonl", session({codex_message("t", "user", "where am I")}));
  // This walk records where s1 was found.
  ASSERT_EQ(scan_codex_sessions(500).size(), 1u);
  home.write(".codex/sessions/2026/01/02/s1.jsonl", session({codex_message("t", "user", "moved")}));
  unlink(old_path.c_str());
  // The recorded path is gone, so the reader looks again and finds the moved file.
  EXPECT_EQ(read_codex_session("s1"), "You:\nmoved");
}

TEST(CodexRead, NoSessionsFolder) {
  testing::TempHome home;
  // Without a .codex/sessions folder there is no root, no scan result and no readable session.
  EXPECT_EQ(codex_sessions_root(), std::nullopt);
  EXPECT_TRUE(scan_codex_sessions(500).empty());
  EXPECT_EQ(read_codex_session("s1"), std::nullopt);
}

}  // namespace
}  // namespace vorn
