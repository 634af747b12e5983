/*
 * Tests the Claude transcript readers on files written under a temporary home. They cover per-file
 * digests (turns, times, project, titles), scans that list transcripts and cache them in the
 * index's transcript_digest table, finding a session's file by id, the You/Assistant history text,
 * and the structured messages and blocks. ClaudeScanTest opens the index in its temporary home
 * before each test, so scans cache rows there that digest_rows can count.
 */
#include "capture/transcripts/claude_transcripts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text/utf8.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/transcript_text.h"
#include "index/index_db.h"
#include "tests/support/agent_fixtures.h"

namespace vorn {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

// Any kind other than "ai" or "custom" writes a last-prompt line, which the "prompt" calls rely
// on.
std::string title_line(const std::string& kind, const std::string& text) {
  if (kind == "ai") return jl({{"type", "ai-title"}, {"aiTitle", text}, {"sessionId", "x"}});
  if (kind == "custom")
    return jl({{"type", "custom-title"}, {"customTitle", text}, {"sessionId", "x"}});
  return jl({{"type", "last-prompt"}, {"lastPrompt", text}, {"sessionId", "x"}});
}

// Gives -1 when the count query returns no row.
int64_t digest_rows(Db& db) {
  Stmt st = db.prepare("SELECT COUNT(*) FROM transcript_digest");
  return st.next() ? st.int64(0) : -1;
}

TEST(DigestTranscript, TurnsAndTimesComeFromThePersonsLines) {
  testing::TempHome home;
  // Only the three user lines count as turns and set the times: the assistant line at 13:00 is the
  // latest in the file, yet ended_at stays 11:00. The gaps between the user lines are 20 and 40
  // minutes, and the test expects 20 active minutes.
  std::string path =
      claude_file(home, "s1",
                  jl(claude_user("one", "2026-01-01T10:00:00.000Z")) +
                      jl(claude_assistant(json::array({{{"type", "text"}, {"text", "r"}}}),
                                          "2026-01-01T13:00:00.000Z")) +
                      jl(claude_user("two", "2026-01-01T10:20:00.000Z")) +
                      jl(claude_user("three", "2026-01-01T11:00:00.000Z")));
  std::optional<WorkItem> item = digest_transcript(path, "claude-code");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->session_id, "s1");
  EXPECT_EQ(item->source, "claude-code");
  EXPECT_EQ(item->turns, 3);
  EXPECT_EQ(item->active_minutes, 20);
  EXPECT_EQ(item->ended_at, *rfc3339_ms("2026-01-01T11:00:00"));
  EXPECT_EQ(item->started_at, *rfc3339_ms("2026-01-01T10:00:00"));
  // The project and branch come from what the fixture writes into each line, not from arguments
  // here.
  EXPECT_EQ(item->project, "/home/me/app");
  EXPECT_EQ(item->project_name, "app");
  EXPECT_EQ(item->branch, "main");
}

TEST(DigestTranscript, SandboxFolderIsNoProject) {
  testing::TempHome home;
  // A cwd under /sessions together with an empty branch gives no project.
  json first = claude_user("hi", "2026-01-01T10:00:00Z", "/sessions/brave-owl");
  first["gitBranch"] = "";
  std::string path = claude_file(home, "s1", jl(first));
  std::optional<WorkItem> item = digest_transcript(path, "cowork");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->project, "");
  EXPECT_EQ(item->project_name, "");

  // A later line with an ordinary folder supplies the project, and its branch.
  claude_file(home, "s1",
              jl(first) + jl(claude_user("more", "2026-01-01T10:01:00Z", "/work/site")));
  item = digest_transcript(path, "cowork");
  EXPECT_EQ(item->project, "/work/site");
  EXPECT_EQ(item->project_name, "site");
  EXPECT_EQ(item->branch, "main");
}

TEST(DigestTranscript, TitleRules) {
  testing::TempHome home;
  struct Case {
    std::string lines;
    std::string title;
  } cases[] = {
      {title_line("ai", "generated") + title_line("custom", "mine"), "mine"},
      {title_line("custom", "first") + title_line("custom", "second"), "second"},
      {title_line("custom", "mine") + title_line("ai", "generated"), "mine"},
      {title_line("ai", "one") + title_line("ai", "two"), "one"},
      {title_line("custom", std::string(130, 'c')), std::string(119, 'c') + "\u2026"},
      {title_line("ai", "  padded  "), "padded"},
  };
  // A custom title beats an AI one in either order, and the last custom title wins. The first AI
  // title wins. 130 characters become 119 and an ellipsis, and surrounding spaces are trimmed.
  for (const Case& c : cases) {
    std::string path = claude_file(home, "t", c.lines);
    std::optional<WorkItem> item = digest_transcript(path, "claude-code");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, c.title) << c.lines;
  }
  // The last last-prompt line wins, and its 205 characters become 199 and an ellipsis.
  std::string path = claude_file(
      home, "t", title_line("prompt", "old") + title_line("prompt", std::string(205, 'p')));
  EXPECT_EQ(digest_transcript(path, "claude-code")->last_prompt, std::string(199, 'p') + "\u2026");
}

TEST(DigestTranscript, BadInputCostsOnlyItsLines) {
  testing::TempHome home;
  // No timestamps: the file's time is the end.
  std::string empty = claude_file(home, "empty", "");
  // The time is in milliseconds and comes back unchanged as ended_at.
  fixtures::set_mtime(empty, 1700000000123);
  std::optional<WorkItem> item = digest_transcript(empty, "claude-code");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->turns, 0);
  EXPECT_EQ(item->ended_at, 1700000000123);
  EXPECT_EQ(item->started_at, 0);  // not known

  // The line of NUL and invalid bytes and the line that is not JSON are skipped. The truncated
  // last line counts for nothing, so ended_at stays at 10:00 rather than 10:05.
  std::string mixed =
      claude_file(home, "mixed",
                  std::string("\x00\xff\xfe garbage\n", 12) + "{not json\n" +
                      title_line("ai", "kept") + jl(claude_user("hi", "2026-01-01T10:00:00Z")) +
                      // being written: cut off in the middle of the line
                      jl(claude_user("cut", "2026-01-01T10:05:00Z")).substr(0, 40));
  item = digest_transcript(mixed, "claude-code");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "kept");
  EXPECT_EQ(item->project, "/home/me/app");
  EXPECT_EQ(item->ended_at, *rfc3339_ms("2026-01-01T10:00:00"));

  // A file that cannot be opened gives no digest.
  EXPECT_FALSE(digest_transcript(home.at("missing.jsonl"), "claude-code"));
}

class ClaudeScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

TEST_F(ClaudeScanTest, ListsTitledTranscriptsNewestFirst) {
  claude_file(home_, "old", title_line("ai", "Old") + jl(claude_user("a", "2026-01-01T10:00:00Z")));
  claude_file(home_, "new", title_line("ai", "New") + jl(claude_user("a", "2026-01-02T10:00:00Z")),
              "-home-me-other");
  claude_file(home_, "prompt-only",
              title_line("prompt", "p") + jl(claude_user("a", "2026-01-03T10:00:00Z")));
  // A transcript with neither a title nor a last prompt is digested but not listed.
  claude_file(home_, "untitled", jl(claude_user("a", "2026-01-04T10:00:00Z")));
  // None of these is listed: a wrong extension, an upper-case one, and a file directly under
  // projects rather than in a project folder.
  home_.write(".claude/projects/-home-me-app/notes.txt", title_line("ai", "x"));
  home_.write(".claude/projects/-home-me-app/upper.JSONL", title_line("ai", "x"));
  home_.write(".claude/projects/stray.jsonl", title_line("ai", "x"));  // not in a project folder

  std::vector<WorkItem> items = scan_claude_transcripts(500);
  std::vector<std::string> ids;
  for (const WorkItem& i : items) ids.push_back(i.session_id);
  // Newest first by the latest user-line time: 01-03, 01-02, 01-01.
  EXPECT_EQ(ids, (std::vector<std::string>{"prompt-only", "new", "old"}));
  EXPECT_EQ(scan_claude_transcripts(2).size(), 2u);
  // The untitled transcript got its row too, so it is not read again.
  EXPECT_EQ(digest_rows(*db_), 4);
}

TEST_F(ClaudeScanTest, UnchangedFileIsNotReadAgainAndAppendedOneIs) {
  std::string path = claude_file(
      home_, "s", title_line("ai", "First") + jl(claude_user("a", "2026-01-01T10:00:00Z")));
  // A fixed modification time lets the rewrite below put the same time back.
  fixtures::set_mtime(path, 1700000000000);
  ASSERT_EQ(scan_claude_transcripts(500).at(0).title, "First");

  // Unchanged: the digest serves, the file is not read (a row that says
  // otherwise than the file is believed).
  ASSERT_TRUE(db_->exec("UPDATE transcript_digest SET title = 'From the digest'"));
  EXPECT_EQ(scan_claude_transcripts(500).at(0).title, "From the digest");

  // Same size and modification time, other content (an edit in place with
  // the time put back): read again.
  claude_file(home_, "s", title_line("ai", "Other") + jl(claude_user("a", "2026-01-01T10:00:00Z")));
  fixtures::set_mtime(path, 1700000000000);
  EXPECT_EQ(scan_claude_transcripts(500).at(0).title, "Other");

  // Appending moves size and time: read again, one row for the path.
  claude_file(home_, "s",
              title_line("ai", "Other") + jl(claude_user("a", "2026-01-01T10:00:00Z")) +
                  jl(claude_user("b", "2026-01-01T10:10:00Z")));
  std::vector<WorkItem> items = scan_claude_transcripts(500);
  EXPECT_EQ(items.at(0).title, "Other");
  EXPECT_EQ(items.at(0).turns, 2);
  // The reread replaces the path's row rather than adding a second one.
  EXPECT_EQ(digest_rows(*db_), 1);
}

// A transcript of any size is listed; the rows of gone ones are forgotten.
TEST_F(ClaudeScanTest, RowsOfGoneFilesAreForgottenLargeOnesKept) {
  std::string a = claude_file(home_, "a", title_line("ai", "A"));
  std::string b = claude_file(home_, "b", title_line("ai", "B"));
  std::string c = claude_file(home_, "c", title_line("ai", "C"));
  scan_claude_transcripts(500);
  EXPECT_EQ(digest_rows(*db_), 3);

  unlink(a.c_str());
  // b grows to 70,000,000 bytes and is still listed, while a's row goes with its file.
  ASSERT_EQ(truncate(b.c_str(), 70000000), 0);  // sparse: cheap to make
  std::vector<WorkItem> items = scan_claude_transcripts(500);
  std::vector<std::string> ids;
  for (const WorkItem& i : items) ids.push_back(i.session_id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(digest_rows(*db_), 2);

  // With no transcript found at all, nothing is deleted.
  unlink(c.c_str());
  unlink(b.c_str());
  // The rows of b and c survive a scan that finds no transcript at all.
  EXPECT_TRUE(scan_claude_transcripts(500).empty());
  EXPECT_EQ(digest_rows(*db_), 2);
}

TEST(ClaudeScan, WorksWithoutAnIndex) {
  testing::TempHome home;
  claude_file(home, "s", title_line("ai", "T"));
  // A plain file where the data folder belongs makes open_index fail; the scan still lists without
  // caching.
  home.write(".local/share/app.vorn.desktop", "a file where the data folder should be");
  ASSERT_FALSE(open_index());
  ASSERT_EQ(scan_claude_transcripts(500).size(), 1u);
}

TEST_F(ClaudeScanTest, SurvivesOddEntries) {
  claude_file(home_, "good", title_line("ai", "Good"));
  claude_file(home_, "empty", "");
  // The empty file and the binary one give no title and are not listed.
  claude_file(home_, "binary",
              std::string("\x7f"
                          "ELF\x00\x01\x02\xff\n\xfe",
                          10));
  // A directory, a FIFO and dangling links named like transcripts, a dangling project-folder link
  // and a folder with mode 0 must neither stop the scan nor be listed.
  ASSERT_EQ(mkdir(home_.at(".claude/projects/-home-me-app/dir.jsonl").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(home_.at(".claude/projects/-home-me-app/fifo.jsonl").c_str(), 0644), 0);
  ASSERT_EQ(
      symlink("/nonexistent", home_.at(".claude/projects/-home-me-app/dangling.jsonl").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", home_.at(".claude/projects/dangling-folder").c_str()), 0);
  std::string locked = home_.at(".claude/projects/-locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
  std::vector<WorkItem> items = scan_claude_transcripts(500);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Good");
}

TEST_F(ClaudeScanTest, CoworkSessionsAndDesktopTitles) {
  // A cowork sandbox holds its own projects folder, read under the second root with source
  // "cowork".
  std::string sandbox =
      ".config/Claude/local-agent-mode-sessions/acct/org/sess1/.claude/projects/-sessions-owl/";
  home_.write(sandbox + "shared.jsonl", title_line("ai", "Short"));
  home_.write(sandbox + "untitled.jsonl", title_line("prompt", "only a prompt"));
  claude_file(home_, "plain",
              title_line("ai", "Short") + jl(claude_user("a", "2026-01-01T10:00:00Z")));
  home_.write(".config/Claude/claude-code-sessions/acct/org/one.json",
              R"({"cliSessionId":"shared","title":"A much longer desktop title"})");
  home_.write(".config/Claude/claude-code-sessions/acct/org/three.json",
              R"({"cliSessionId":"plain","title":"A much longer desktop title"})");
  home_.write(".config/Claude/claude-code-sessions/acct/org/two.json",
              R"({"cliSessionId":"untitled","title":"Desktop"})");
  home_.write(".config/Claude/claude-code-sessions/acct/org/blank.json",
              R"({"cliSessionId":"x","title":"   "})");
  home_.write(".config/Claude/claude-code-sessions/acct/org/bad.json", "{");

  std::vector<TranscriptRoot> roots = claude_transcript_roots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].source, "claude-code");
  EXPECT_EQ(roots[1].source, "cowork");
  // Of the five desktop files, the blank title and the invalid JSON give no entry, which leaves
  // three.
  std::map<std::string, std::string> titles = claude_desktop_titles();
  EXPECT_EQ(titles.size(), 3u);

  std::map<std::string, std::string> got;  // source/id -> title
  for (const WorkItem& i : scan_claude_transcripts(500))
    got[i.source + "/" + i.session_id] = i.title;
  // The desktop title replaces the cowork session's AI title and gives the prompt-only session a
  // title. The claude-code session keeps its own "Short" despite having a desktop entry.
  EXPECT_EQ(got["cowork/shared"], "A much longer desktop title");
  EXPECT_EQ(got["cowork/untitled"], "Desktop");
  EXPECT_EQ(got["claude-code/plain"], "Short");
}

// A session id found in two project folders is one conversation: one copy is
// listed, the same one every time (the file changed last; at the same time,
// the byte-wise smaller path), and it is the copy whose text is read.
TEST_F(ClaudeScanTest, ASessionInTwoFoldersIsListedOnceFromTheFileReadForItsText) {
  std::string a = claude_file(home_, "dup", title_line("ai", "Copy A") +
                                                jl(claude_user("a", "2026-01-01T10:00:00Z")),
                              "-home-me-a");
  std::string b = claude_file(home_, "dup", title_line("ai", "Copy B") +
                                                jl(claude_user("b", "2026-01-02T10:00:00Z")) +
                                                jl(claude_user("c", "2026-01-02T11:00:00Z")),
                              "-home-me-b");
  // Sets both access and modification times to whole seconds.
  auto set_mtime = [](const std::string& path, int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  struct Case {
    int64_t a_time, b_time;
    const char* title;
  };
  // The newer copy wins. At equal times "-home-me-a" sorts before "-home-me-b", so copy A wins.
  for (const Case& c : {Case{2000, 1000, "Copy A"}, Case{1000, 2000, "Copy B"},
                        Case{1500, 1500, "Copy A"}}) {
    set_mtime(a, c.a_time);
    set_mtime(b, c.b_time);
    // The second pass is served from the digest and must choose the same copy.
    for (int pass = 0; pass < 2; pass++) {
      std::vector<WorkItem> items = scan_claude_transcripts(500, &*db_);
      ASSERT_EQ(items.size(), 1u) << c.title;
      EXPECT_EQ(items[0].title, c.title);
      // transcript_path must give the very copy that was listed.
      EXPECT_EQ(transcript_path("dup"), std::string(c.title) == "Copy A" ? a : b) << c.title;
    }
  }
}

TEST(TranscriptPath, FindsTheFileAndRefusesIdsThatNamePaths) {
  testing::TempHome home;
  std::string p = claude_file(home, "abc", title_line("ai", "x"), "-b");
  EXPECT_EQ(transcript_path("abc"), p);
  EXPECT_EQ(transcript_path("zzz"), std::nullopt);
  // A .jsonl directly under .claude must not be reachable through any id.
  home.write(".claude/secret.jsonl", jl(claude_user("do not read", "2026-01-01T10:00:00Z")));
  // Ids with a slash, a parent step or an extension, an empty id and "." name no transcript, and
  // every reader refuses them.
  for (const char* bad : {"../secret", "a/b", "abc.jsonl", "", "."}) {
    EXPECT_EQ(transcript_path(bad), std::nullopt) << bad;
    EXPECT_EQ(read_work_history(bad), std::nullopt) << bad;
    EXPECT_EQ(read_claude_transcript(bad), std::nullopt) << bad;
  }
}

TEST(WorkHistory, YouAndAssistantBlocks) {
  testing::TempHome home;
  claude_file(
      home, "s",
      jl({{"type", "progress"}, {"message", {{"content", "not a turn"}}}}) +
          jl(claude_user("  fix the build  ", "2026-01-01T10:00:00Z")) +
          jl(claude_assistant(
              json::array(
                  {{{"type", "tool_use"}, {"name", "Bash"}, {"input", {{"command", "make"}}}},
                   {{"type", "text"}, {"text", "Fixed it."}}}),
              "2026-01-01T10:00:05Z")) +
          jl(claude_user(
              json::array({{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "ok"}}}),
              "2026-01-01T10:00:06Z")) +
          jl(claude_assistant(json::array({{{"type", "thinking"}, {"thinking", "hmm"}}}),
                              "2026-01-01T10:00:07Z")) +
          "{broken\n");
  // The progress line and the broken last line give nothing, and the user's text is trimmed. The
  // tool call shows as "[used Bash]" before the reply, while the tool_result line and the
  // thinking-only line add no block.
  EXPECT_EQ(read_work_history("s"),
            "You:\nfix the build\n\nAssistant:\n[used Bash]\nFixed it.\n\n");
  EXPECT_EQ(read_work_history("missing"), std::nullopt);
}

TEST(WorkHistory, InjectedBlocksAndSummariesAreRemoved) {
  testing::TempHome home;
  struct Case {
    std::string said;
    std::string want;
  } cases[] = {
      {"Before. <system-reminder>noise</system-reminder> After.", "You:\nBefore.  After.\n\n"},
      {"<command-name>/clear</command-name>\n<command-message>clear</command-message>\nhello",
       "You:\n\nhello\n\n"},  // the blocks go, their line feeds are collapsed
      {"keep <local-command-stdout>out", "You:\nkeep <local-command-stdout>out\n\n"},
      {"a <system-reminder>x</system-reminder> b <system-reminder>y",
       "You:\na  b <system-reminder>y\n\n"},
      {"This session is being continued from a previous conversation that ran out.\n\nSummary "
       "stays.",
       "You:\nSummary stays.\n\n"},
      {"one\n\n\n\n\ntwo", "You:\none\n\ntwo\n\n"},
  };
  // A closed system-reminder goes with its tags, while a trailing unclosed one stays. Command
  // blocks go and their line feeds collapse, and an unknown unclosed tag is kept. The continuation
  // preamble paragraph is dropped, and five line feeds become one blank line.
  for (const Case& c : cases) {
    claude_file(home, "s", jl(claude_user(c.said, "2026-01-01T10:00:00Z")));
    EXPECT_EQ(read_work_history("s"), c.want) << c.said;
  }
}

TEST(WorkHistory, LongHistoryKeepsItsTailFromAHeader) {
  testing::TempHome home;
  // 400,010 characters of output in all, the first header of the tail being "You:".
  std::string a(200000, 'a');
  std::string content = jl(claude_user(a, "2026-01-01T10:00:00Z")) +
                        jl(claude_assistant(std::string(199979, 'b'), "2026-01-01T10:00:01Z")) +
                        jl(claude_user("tail", "2026-01-01T10:00:02Z"));
  claude_file(home, "s", content);
  // The tail kept starts at the last "You:" header, after the notice line and a blank line.
  std::optional<std::string> text = read_work_history("s");
  ASSERT_TRUE(text);
  // "You:\n" + 200000 + "\n\n" + "Assistant:\n" + 199979 + "\n\n" + "You:\ntail\n\n" = 400010
  EXPECT_EQ(*text, "[Earlier part of this conversation omitted for length.]\n\nYou:\ntail\n\n");
  // The index's text is not cut.
  EXPECT_EQ(read_whole_work_history("s"), "You:\n" + a + "\n\nAssistant:\n" +
                                              std::string(199979, 'b') + "\n\nYou:\ntail\n\n");
  EXPECT_EQ(read_whole_work_history("missing"), std::nullopt);
}

TEST(ClaudeTranscript, MessagesMergeConsecutiveLinesOfOneSpeaker) {
  testing::TempHome home;
  // A sub-agent's line is left out of the messages.
  json sidechain = claude_assistant("from a sub-agent", "2026-01-01T10:00:00Z");
  sidechain["isSidechain"] = true;
  claude_file(
      home, "s",
      jl(claude_user("question", "2026-01-01T10:00:00Z")) + jl(sidechain) +
          jl(claude_assistant(json::array({{{"type", "thinking"}, {"thinking", "think"}}}), "t")) +
          jl(claude_assistant(
              json::array({{{"type", "tool_use"}, {"name", "Read"}, {"input", {{"path", "/a"}}}}}),
              "t")) +
          jl(claude_user(
              json::array({{{"type", "tool_result"},
                            {"tool_use_id", "tu1"},
                            {"content", json::array({{{"type", "text"}, {"text", "l1"}},
                                                     {{"type", "image"}},
                                                     {{"type", "text"}, {"text", "l2"}}})},
                            {"is_error", true}}}),
              "t")) +
          jl(claude_assistant(json::array({{{"type", "text"}, {"text", "answer"}}}), "t")) +
          jl(claude_user("[Request interrupted by user for tool use]", "t")) +
          jl(claude_user("   ", "t")));
  // Five messages are expected: the question; the thinking and the tool call merged into one
  // assistant message; the tool result; the answer; and the interruption as STOPPED. The blank
  // user line adds none.
  std::optional<std::vector<TranscriptMessage>> got = read_claude_transcript("s");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 5u);
  EXPECT_FALSE((*got)[0].from_assistant);
  EXPECT_EQ((*got)[0].blocks.at(0).text, "question");
  ASSERT_EQ((*got)[1].blocks.size(), 2u);
  EXPECT_EQ((*got)[1].blocks[0].kind, TranscriptBlockKind::REASONING);
  EXPECT_EQ((*got)[1].blocks[1].kind, TranscriptBlockKind::TOOL_RUN);
  EXPECT_EQ((*got)[1].blocks[1].tool_name, "Read");
  EXPECT_EQ((*got)[1].blocks[1].input, R"({"path":"/a"})");
  const TranscriptBlock& result = (*got)[2].blocks.at(0);
  EXPECT_EQ(result.kind, TranscriptBlockKind::TOOL_RESULT);
  EXPECT_EQ(result.tool_use_id, "tu1");
  // The result's text parts are joined with a line feed, the image part is skipped, and is_error
  // true marks it failed.
  EXPECT_EQ(result.output, "l1\nl2");
  EXPECT_TRUE(result.failed);
  EXPECT_EQ((*got)[3].blocks.at(0).text, "answer");
  EXPECT_EQ((*got)[4].blocks.at(0).kind, TranscriptBlockKind::STOPPED);

  // A file with no message lines gives none rather than an empty list.
  claude_file(home, "none", jl({{"type", "summary"}}));
  EXPECT_EQ(read_claude_transcript("none"), std::nullopt);
}

TEST(ClaudeBlockText, EachKind) {
  auto block = [](const char* text) { return claude_block_text(json::parse(text)); };
  // Text keeps its spaces, but text of only whitespace gives no block.
  EXPECT_EQ(block(R"({"type":"text","text":"  hi  "})")->text, "  hi  ");
  EXPECT_EQ(block(R"({"type":"text","text":" \n "})"), std::nullopt);
  // Text that starts with the interruption marker is a STOPPED block, even with more after it.
  EXPECT_EQ(block(R"({"type":"text","text":"[Request interrupted by user] and more"})")->kind,
            TranscriptBlockKind::STOPPED);
  EXPECT_EQ(block(R"({"type":"image","source":{}})")->text,
            "[an image was here, which Vorn cannot read]");
  EXPECT_EQ(block(R"({"type":"thinking","thinking":""})"), std::nullopt);
  EXPECT_EQ(block(R"({"type":"thinking","thinking":5})"), std::nullopt);
  // A non-string tool name becomes empty, and a missing input becomes empty text. is_error counts
  // only as a JSON true, not the string "true".
  EXPECT_EQ(block(R"({"type":"tool_use","name":7})")->tool_name, "");
  EXPECT_EQ(block(R"({"type":"tool_use","name":"X"})")->input, "");
  EXPECT_EQ(block(R"({"type":"tool_result","content":5,"is_error":"true"})")->failed, false);
  // A redacted thinking block and a block without a type give none.
  EXPECT_EQ(block(R"({"type":"redacted_thinking"})"), std::nullopt);
  EXPECT_EQ(block(R"({"text":"no type"})"), std::nullopt);

  std::string long_input =
      R"({"type":"tool_use","name":"Write","input":{"content":")" + std::string(300, 'x') + "\"}}";
  // Whole: a handover shortens it after the gate has seen all of it.
  std::optional<TranscriptBlock> b = claude_block_text(json::parse(long_input));
  EXPECT_EQ(b->input, R"({"content":")" + std::string(300, 'x') + "\"}");
}

}  // namespace
}  // namespace vorn
