/*
 * Exercises build_handover and the Downloads export against a temporary home and index. The tests
 * pin where a conversation's text comes from: a Claude Code transcript first, then the index, then
 * a reader's page text. They also pin the Markdown and tagged renderings, standing instructions
 * said in two or more projects, and teammate files from a team folder. The remaining tests cover
 * file naming and collisions in the Downloads folder, the reasons an export fails, and how
 * export_base_name turns a title into a file name.
 */
#include "recall/handover/handover_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Each test gets its own temporary home and an index opened inside it; SetUp fails the test if the
// index does not open.
class HandoverExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  // Stores a session and its turns. An empty project gives an empty path, any other gets "/w/" +
  // project, and the fingerprint is "fp-" + id.
  void store(const std::string& id, const std::string& source, const std::string& project,
             int64_t ended, const std::vector<Turn>& turns) {
    ASSERT_TRUE(put_session(
        *db_, Session{id, source, "a title", project, project.empty() ? "" : "/w/" + project, "",
                      ended, static_cast<uint32_t>(turns.size()), 1}));
    ASSERT_TRUE(put_messages(*db_, id, turns, "fp-" + id));
  }
  std::vector<std::string> downloads() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home_.at("Downloads")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

TEST_F(HandoverExportTest, StoredTurnsBecomeOneSaidBlockEach) {
  // Only "You" becomes the person; "Assistant", lower-case "you" and "Exchange" all render as the
  // assistant.
  store("s1", "chatgpt", "", 10,
        {{"You", "Plan the & launch"},
         {"Assistant", "Here is a <plan>"},
         {"you", "lower-case you"},
         {"Exchange", "both"}});
  // The last argument picks Markdown (true) or the tagged form (false). Markdown keeps & and < as
  // written, while the tagged form escapes them.
  std::optional<std::string> md = build_handover("s1", "chatgpt", "", "yesterday", "", true);
  ASSERT_TRUE(md);
  EXPECT_NE(
      md->find(
          "\n## person\n\nPlan the & launch\n\n## assistant\n\nHere is a <plan>\n\n## assistant\n\n"
          "lower-case you\n\n## assistant\n\nboth\n\n\n---\n\n# Reminder"),
      std::string::npos)
      << *md;
  EXPECT_NE(md->find("It began and stayed on: Plan the & launch\n\n1 exchange."),
            std::string::npos);
  EXPECT_NE(md->find("now and chatgpt, yesterday.\n"), std::string::npos);
  std::optional<std::string> tagged = build_handover("s1", "chatgpt", "", "yesterday", "", false);
  ASSERT_TRUE(tagged);
  EXPECT_NE(tagged->find("<turn from=\"person\">\n<said>Plan the &amp; launch</said>\n</turn>\n"),
            std::string::npos);
}

using fixtures::claude_assistant;
using fixtures::claude_user;
using fixtures::jl;

// Five transcript lines: a prompt, a reply with thinking and a Read call, a failed tool result, a
// text reply, and an interruption marker. The handover renders these as hidden reasoning, a ran
// block, a failed returned block and a stop.
std::string claude_session_lines() {
  return jl(claude_user("Fix the <login> page", "2026-01-01T10:00:00Z")) +
         jl(claude_assistant(
             json::array({{{"type", "thinking"}, {"thinking", "check auth first"}},
                          {{"type", "tool_use"}, {"name", "Read"}, {"input", {{"path", "/a"}}}}}),
             "2026-01-01T10:00:05Z")) +
         jl(claude_user(json::array({{{"type", "tool_result"},
                                      {"tool_use_id", "tu1"},
                                      {"content", "no such file"},
                                      {"is_error", true}}}),
                        "2026-01-01T10:00:06Z")) +
         jl(claude_assistant(json::array({{{"type", "text"}, {"text", "It moved to lib/."}}}),
                             "2026-01-01T10:00:09Z")) +
         jl(claude_user("[Request interrupted by user]", "2026-01-01T10:00:10Z"));
}

// A session both in a Claude Code transcript and in the index is carried from
// the transcript, with everything the index does not keep.
TEST_F(HandoverExportTest, TranscriptIsTheBestSource) {
  fixtures::claude_file(home_, "cc1", claude_session_lines());
  store("cc1", "claude-code", "app", 5,
        {{"You", "Fix the <login> page"}, {"Assistant", "stored reply"}});
  std::optional<std::string> tagged = build_handover("cc1", "claude-code", "", "", "app", false);
  ASSERT_TRUE(tagged);
  EXPECT_NE(
      tagged->find(
          "<conversation>\n"
          "<turn from=\"person\">\n<said>Fix the &lt;login&gt; page</said>\n</turn>\n"
          "<turn from=\"assistant\">\n<reasoning visible=\"false\">check auth first</reasoning>\n"
          "<ran tool=\"Read\">{\"path\":\"/a\"}</ran>\n</turn>\n"
          "<turn from=\"person\">\n<returned failed=\"true\">no such file</returned>\n</turn>\n"
          "<turn from=\"assistant\">\n<said>It moved to lib/.</said>\n</turn>\n"
          "<turn from=\"person\">\n<stopped-by-person/>\n</turn>\n"
          "</conversation>\n"),
      std::string::npos)
      << *tagged;
  // The index's stored reply is absent, so nothing from the stored messages was mixed into the
  // transcript's turns.
  EXPECT_EQ(tagged->find("stored reply"), std::string::npos);
  EXPECT_NE(
      tagged->find(
          "It includes: the assistant's private reasoning, which was never shown to anyone; every "
          "tool it ran and what came back, including the failures; the points where the person "
          "stopped it mid-answer."),
      std::string::npos);
}

TEST(HandoverExport, TranscriptWithoutAnIndex) {
  testing::TempHome home;
  // A file where the app's data folder belongs keeps the index from opening. The transcript alone
  // still gives a handover, without the WHO YOU ARE TALKING TO section.
  home.write(".local/share/app.vorn.desktop", "not a folder");
  fixtures::claude_file(home, "cc2", claude_session_lines());
  std::optional<std::string> md = build_handover("cc2", "claude-code", "", "", "", true);
  ASSERT_TRUE(md);
  EXPECT_NE(md->find("## person\n\n**The person stopped it here.**\n\n"), std::string::npos);
  EXPECT_EQ(md->find("WHO YOU ARE TALKING TO"), std::string::npos);
  // An id found in no transcript, index or reader gives no handover.
  EXPECT_EQ(build_handover("not-anywhere", "codex", "", "", "", true), std::nullopt);
}

// Not in a transcript nor in the index: the first reader with a text gives
// one turn of the person holding all of it.
TEST_F(HandoverExportTest, ReaderTextBecomesOneTurn) {
  // The rollout's messages reach the handover as one person turn holding the reader's text, with
  // You: and Assistant: labels.
  fixtures::codex_file(home_, "2026/01/01/rollout-cx1.jsonl",
                       jl(fixtures::codex_meta("2026-01-01T10:00:00Z", "/w")) +
                           jl(fixtures::codex_message("t", "user", "hello")) +
                           jl(fixtures::codex_message("t", "assistant", "hi there")));
  // The id a Codex rollout answers to is its file name's.
  std::optional<std::string> md = build_handover("rollout-cx1", "codex", "", "today", "", true);
  ASSERT_TRUE(md);
  EXPECT_NE(
      md->find("---\n\n## person\n\nYou:\nhello\n\nAssistant:\nhi there\n\n\n---\n\n# Reminder"),
      std::string::npos)
      << *md;
  EXPECT_NE(md->find("It was read from the page rather than from a file"), std::string::npos);

  {
    // The block ends the Db's lifetime before the handover is built from the same state file.
    Db cursor = fixtures::make_state_db(home_.at(".config/Cursor/User/globalStorage/state.vscdb"));
    // Bubble type 1 comes out under You: and type 2 under Assistant:.
    fixtures::put_bubble(cursor, "bubbleId:chat_1:b1",
                         json_dump(json{{"type", 1}, {"text", "Why is it slow?"}}));
    fixtures::put_bubble(cursor, "bubbleId:chat_1:b2",
                         json_dump(json{{"type", 2}, {"text", "An N+1 query."}}));
  }
  std::optional<std::string> tagged = build_handover("chat_1", "cursor", "", "", "", false);
  ASSERT_TRUE(tagged);
  EXPECT_NE(
      tagged->find(
          "<turn from=\"person\">\n<said>You:\nWhy is it slow?\n\nAssistant:\nAn N+1 query.\n\n"
          "</said>\n</turn>\n</conversation>"),
      std::string::npos)
      << *tagged;
}

TEST_F(HandoverExportTest, UnknownConversationGivesNone) {
  EXPECT_EQ(build_handover("nope", "codex", "", "", "", true), std::nullopt);
  // Exporting an unknown id also gives none.
  EXPECT_EQ(export_to_downloads("nope", "t", "codex", "", "", ""), std::nullopt);
}

TEST_F(HandoverExportTest, OnlyInstructionsSaidInTwoProjectsAreStanding) {
  // The pnpm rule appears in shop, in blog and in a chatgpt chat without a project. The CI rule
  // appears twice but only in blog, so only pnpm is listed, without its final period.
  store("a", "claude-code", "shop", 1,
        {{"You", "Always use pnpm for installs."}, {"Assistant", "ok"}});
  store("b", "claude-code", "blog", 2,
        {{"You", "Always use pnpm for installs."}, {"You", "Never touch the CI config."}});
  store("c", "codex", "blog", 3, {{"You", "Never touch the CI config."}});
  store("d", "chatgpt", "", 4, {{"You", "Always use pnpm for installs."}});
  std::optional<std::string> md = build_handover("a", "claude-code", "", "", "shop", true);
  ASSERT_TRUE(md);
  EXPECT_NE(md->find("in their own words. Apply them here unless they say otherwise.\n\n- Always "
                     "use pnpm for installs\n"
                     "\nWHERE IT GOT TO"),
            std::string::npos)
      << *md;
  EXPECT_EQ(md->find("- Never touch the CI config"), std::string::npos);  // one project only
  EXPECT_EQ(md->find("HOW THIS TEAM WORKS"), std::string::npos);
}

TEST_F(HandoverExportTest, TeamFolderBringsTeammatesAndGetsOwnFile) {
  store("a", "claude-code", "shop", 1, {{"You", "Always use pnpm for installs."}});
  store("b", "codex", "blog", 2, {{"You", "Always use pnpm for installs."}});
  std::string team = home_.at("Drive/k7m2pq");
  // The two .vorn-context.md files come out as "Heading: bullet" lines, House rules before Ann
  // Lee, escaped in the tagged form.
  home_.write("Drive/k7m2pq/ann-lee.vorn-context.md",
              "# Ann Lee\n\nintro\n\n- Keep PRs under 300 lines & <small>\n");
  home_.write("Drive/k7m2pq/house-rules.vorn-context.md",
              "# House rules\n\n- Deploy on Tuesdays\n");
  ASSERT_TRUE(settings_set(*db_, "team.folder", team));
  // The spaces around the team name are trimmed, so the person's own file is
  // bo-chen.vorn-context.md, headed "# Bo Chen".
  ASSERT_TRUE(settings_set(*db_, "team.name", " Bo Chen "));

  std::optional<std::string> tagged = build_handover("a", "claude-code", "", "", "shop", false);
  ASSERT_TRUE(tagged);
  EXPECT_NE(tagged->find(
                "\n\n- House rules: Deploy on Tuesdays\n- Ann Lee: Keep PRs under 300 lines &amp; "
                "&lt;small&gt;\n\nWHERE IT GOT TO"),
            std::string::npos)
      << *tagged;
  // The person's own file is written, and not read back as a teammate's.
  std::string own = testing::read_file(team + "/bo-chen.vorn-context.md");
  EXPECT_TRUE(own.starts_with("# Bo Chen\n")) << own;
  EXPECT_NE(own.find("- Always use pnpm for installs\n"), std::string::npos);
  EXPECT_EQ(tagged->find("- Bo Chen:"), std::string::npos);
}

TEST_F(HandoverExportTest, WithoutATeamFolderNothingIsWritten) {
  store("a", "claude-code", "shop", 1, {{"You", "Always use pnpm for installs."}});
  store("b", "codex", "blog", 2, {{"You", "Always use pnpm for installs."}});
  // A team folder setting that names a missing folder leaves out the team section, and the drive
  // path is not created.
  ASSERT_TRUE(settings_set(*db_, "team.folder", home_.at("Drive/missing")));
  std::optional<std::string> md = build_handover("a", "claude-code", "", "", "shop", true);
  ASSERT_TRUE(md);
  EXPECT_EQ(md->find("HOW THIS TEAM WORKS"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home_.at("Drive")));
}

TEST_F(HandoverExportTest, ExportTwiceGivesTwoFiles) {
  store("s", "chatgpt", "", 1, {{"You", "hello, plan it"}, {"Assistant", "planned"}});
  std::filesystem::create_directories(home_.at("Downloads"));
  // Exporting the same title twice gives "Plan.md" and then "Plan (2).md", with identical text.
  std::optional<ExportedHandover> first =
      export_to_downloads("s", "Plan", "chatgpt", "", "today", "");
  std::optional<ExportedHandover> second =
      export_to_downloads("s", "Plan", "chatgpt", "", "today", "");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path, home_.at("Downloads/Plan.md"));
  EXPECT_EQ(second->path, home_.at("Downloads/Plan (2).md"));
  std::string text = testing::read_file(first->path);
  EXPECT_TRUE(text.starts_with("# Continue this conversation\n\n"));
  EXPECT_EQ(testing::read_file(second->path), text);
  // Counts words as runs of characters other than space, newline and tab: "a b\n\nc" gives 3. The
  // export's own count must agree.
  size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  EXPECT_EQ(first->words, words);
}

TEST_F(HandoverExportTest, NextFreeNameAfterThePersonsFiles) {
  store("s", "chatgpt", "", 1, {{"You", "x"}});
  home_.write("Downloads/Plan.md", "mine");
  home_.write("Downloads/Plan (2).md", "mine");
  // The title's surrounding spaces are dropped, and the first free suffix after the person's two
  // files is (3); their files stay as they were.
  std::optional<ExportedHandover> out = export_to_downloads("s", "  Plan  ", "chatgpt", "", "", "");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->path, home_.at("Downloads/Plan (3).md"));
  EXPECT_EQ(testing::read_file(home_.at("Downloads/Plan.md")), "mine");
}

TEST_F(HandoverExportTest, ClaudeConversationIsTaggedInsideAnMdFile) {
  store("cc", "claude-code", "shop", 1, {{"You", "fix it"}});
  std::filesystem::create_directories(home_.at("Downloads"));
  // A claude-code conversation is exported in the tagged form, still as .md, with the title's
  // space turned into a hyphen.
  std::optional<ExportedHandover> out =
      export_to_downloads("cc", "Fix it", "claude-code", "", "", "shop");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->path.ends_with("/Fix-it.md"));
  EXPECT_TRUE(testing::read_file(out->path).starts_with("<handover>\n<instructions>\n"));
}

TEST_F(HandoverExportTest, DownloadsFolderIsNeverCreated) {
  store("s", "chatgpt", "", 1, {{"You", "x"}});
  // With no Downloads folder the export fails, and the folder is not made.
  EXPECT_EQ(export_to_downloads("s", "t", "chatgpt", "", "", ""), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home_.at("Downloads")));
}

// A failed export says which thing stood in the way.
TEST_F(HandoverExportTest, FailureSaysWhich) {
  store("s", "chatgpt", "", 1, {{"You", "x"}});
  // Turns an export into its error text, or "exported" on success.
  auto reason = [](std::string_view id) {
    auto out = export_to_downloads_with_reason(id, "t", "chatgpt", "", "", "");
    return out ? std::string("exported") : out.error();
  };
  EXPECT_EQ(reason("nope"), "no conversation nope in the index (or the index cannot be opened)");
  EXPECT_EQ(reason("s"), "the Downloads folder " + home_.at("Downloads") +
                             " does not exist (it is never created)");
  // Each step changes one thing: an unknown id, a missing folder, a file in its place, a folder
  // without write permission, and finally a writable folder that succeeds.
  home_.write("Downloads", "a file");
  EXPECT_EQ(reason("s"), "the Downloads folder " + home_.at("Downloads") + " is not a folder");
  std::filesystem::remove(home_.at("Downloads"));
  std::filesystem::create_directories(home_.at("Downloads"));
  if (::geteuid() != 0) {  // permissions do not bind the superuser
    std::filesystem::permissions(home_.at("Downloads"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    EXPECT_EQ(reason("s"), "the Downloads folder " + home_.at("Downloads") +
                               " is not writable (Permission denied)");
    // Restores full owner permissions so that the final export can succeed.
    std::filesystem::permissions(home_.at("Downloads"), std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(reason("s"), "exported");
}

TEST_F(HandoverExportTest, UserDirsMoveTheDownloadsFolder) {
  store("s", "chatgpt", "", 1, {{"You", "x"}});
  // The Downloads folder comes from XDG_DOWNLOAD_DIR in user-dirs.dirs, with $HOME expanded and a
  // non-ASCII name kept.
  home_.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  std::filesystem::create_directories(home_.at("Téléchargements"));
  std::optional<ExportedHandover> out = export_to_downloads("s", "t", "chatgpt", "", "", "");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->path, home_.at("Téléchargements/t.md"));
}

TEST(ExportBaseName, SafeAndShort) {
  struct Row {
    std::string title;
    std::string base;
  };
  // In these rows every space, punctuation mark, control character, emoji or bad byte becomes one
  // hyphen, and letters and digits of any script stay. Leading and trailing hyphens go, so
  // "../../etc/passwd" becomes "etc-passwd" and "v1.2: release notes!" becomes
  // "v1-2--release-notes". A title left with nothing becomes "vorn-conversation".
  std::vector<Row> rows = {
      {"Plan", "Plan"},
      {"  Fix the login  ", "Fix-the-login"},
      {"a  b", "a--b"},
      {"../../etc/passwd", "etc-passwd"},
      {"v1.2: release notes!", "v1-2--release-notes"},
      {"tab\there\nnew\x01line\x7f", "tab-here-new-line"},
      {"?!.,;:/\\", "vorn-conversation"},
      {"", "vorn-conversation"},
      {"   ", "vorn-conversation"},
      {"Café über 日本語 ٣", "Café-über-日本語-٣"},
      {"emoji 😀 title", "emoji---title"},
      {"bad \xff byte", "bad---byte"},
      {std::string(80, 'a'), std::string(60, 'a')},
      {std::string(59, 'a') + " tail", std::string(59, 'a')},
  };
  // The cut to 60 characters comes before trimming: 59 a's plus a space become 59 a's and a
  // hyphen, and dropping that trailing hyphen leaves 59.
  for (const Row& r : rows) EXPECT_EQ(export_base_name(r.title), r.base) << r.title;
  // 500 characters of anything stay within a file name's limits.
  std::string long_title;
  // Each 界 is three UTF-8 bytes, so 60 characters make 180 bytes; the limit counts characters.
  for (int i = 0; i < 500; ++i) long_title += "界";
  std::string base = export_base_name(long_title);
  EXPECT_EQ(base.size(), 60u * 3);
  EXPECT_EQ(base.find('/'), std::string::npos);
}

}  // namespace
}  // namespace vorn
