// Handovers and project memories shared through the team folder, through
// the router on a real index in a throw-away home: the files written, the
// lists, reading back, and what comes of paths and files that should not be
// read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "commands/team/team_commands.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "platform/system/fake_clock.h"
#include "recall/handover/handover_export.h"
#include "recall/team/team_context.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Fixed wall time in milliseconds; shared handovers and projects record it as it stands, as in
// "shared: 1700000000123".
constexpr int64_t kNow = 1'700'000'000'123;
// A credential shape the redaction knows (split so no scanner takes this file for a leak).
const std::string kGithubToken = std::string("ghp_") + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";

// Each test starts with a team folder named by the code k7m2pq already saved and the name Ann Lee,
// whose slug ann-lee prefixes the files written; the manual clock replaces the context's so times
// are fixed.
class TeamSharing : public ::testing::Test {
 protected:
  TeamSharing() {
    context.clock = &clock;
    CommandTable table;
    register_team_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
    db = open_index();
    team = home.at("Dropbox/vorn-team-k7m2pq");
    fs::create_directories(team);
    settings_set(*db, "team.folder", team);
    settings_set(*db, "team.name", "Ann Lee");
  }

  // Like the folder tests' helper but takes JSON arguments; a missing or unresolved answer fails
  // the test and gives an empty string.
  std::string resolved(std::string_view name, const json& args = json::object()) {
    std::optional<Answer> a = call_and_wait(*router, name, json_dump(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }
  static std::string quoted(const std::string& s) { return json_dump(json(s)); }
  // Stores one session and its turns in the index; the project name is the last path component, so
  // "/src/my-shop" becomes "my-shop", and the turn count is the number of turns given.
  void conversation(const std::string& id, const std::string& project_path,
                    const std::vector<Turn>& turns, int64_t ended_at = 1000) {
    Session s{id,
              "codex",
              "Title of " + id,
              fs::path(project_path).filename().string(),
              project_path,
              "",
              ended_at,
              static_cast<uint32_t>(turns.size()),
              1};
    ASSERT_TRUE(put_session(*db, s));
    ASSERT_TRUE(put_messages(*db, id, turns, "fixture"));
  }
  // Arguments for share_handover; a blank resume argument lets a test check the fallback to the
  // session's last prompt.
  static json handover_args(const std::string& session, const std::string& title,
                            const std::string& resume = "run the tests") {
    return {{"sessionId", session},  {"title", title},  {"source", "codex"},
            {"resumePoint", resume}, {"when", "today"}, {"project", "shop"}};
  }

  testing::TempHome home;
  HeadlessPorts ports;
  platform::ManualClock clock{kNow};
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
  std::string team;
};

// The file name joins the sender slug, the title slug and a suffix with "--": each title character
// outside letters and digits turns into "-", case kept, so "Fix: the login (again)" gives
// "Fix--the-login--again-", and with the separator "again---". The suffix is the same for both
// files of session abc, whatever the title.
TEST_F(TeamSharing, ShareHandoverWritesMarkdownUnderTheSendersSlug) {
  conversation("abc", "/src/shop",
               {{"You", "Fix the login flow"}, {"Assistant", "Done: " + kGithubToken}});
  EXPECT_EQ(resolved("share_handover", handover_args("abc", "Fix: the login (again)")), "true");
  std::string path = team + "/handovers/ann-lee--Fix--the-login--again---0541574b.md";
  std::optional<std::string> composed =
      build_handover("abc", "codex", "run the tests", "today", "shop", /*markdown=*/true);
  ASSERT_TRUE(composed);
  EXPECT_EQ(testing::read_file(path),
            "---\nfrom: Ann Lee\ntitle: Fix: the login (again)\nsource: codex\nsession: abc\n"
            "shared: 1700000000123\n---\n\n" +
                *composed);
  // The GitHub-shaped token from the assistant's turn is absent from the shared file.
  EXPECT_EQ(testing::read_file(path).find(kGithubToken), std::string::npos);
  EXPECT_NE(testing::read_file(path).find("Pick up from: run the tests"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The list's when is the file's modification time in milliseconds: seconds times 1000 plus
  // nanoseconds divided by a million.
  int64_t when = int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
  EXPECT_EQ(resolved("team_handovers"),
            "[{\"who\":\"Ann Lee\",\"title\":\"Fix: the login (again)\",\"when\":" +
                std::to_string(when) + ",\"path\":" + quoted(path) + ",\"mine\":true}]");

  // An empty title: the slug "conversation" and an empty title line; the
  // same conversation under a new title is a second file.
  clock.set_wall_ms(kNow + 5);
  EXPECT_EQ(resolved("share_handover", handover_args("abc", "")), "true");
  std::string untitled = testing::read_file(team + "/handovers/ann-lee--conversation--0541574b.md");
  EXPECT_TRUE(untitled.starts_with("---\nfrom: Ann Lee\ntitle: \nsource: codex\n")) << untitled;
  EXPECT_EQ(std::distance(fs::directory_iterator(team + "/handovers"), fs::directory_iterator()),
            2);
}

// With a blank resume point, the "Pick up from" line takes the lastPrompt of the Claude Code
// session file instead.
TEST_F(TeamSharing, ABlankResumePointTakesTheSessionsLastPrompt) {
  fixtures::claude_file(
      home, "c1",
      fixtures::jl(fixtures::claude_user("please finish the uploader", "2026-01-02T10:00:00Z")) +
          fixtures::jl(fixtures::claude_assistant(
              json::array({{{"type", "text"}, {"text", "On it."}}}), "2026-01-02T10:00:05Z")) +
          fixtures::jl({{"type", "last-prompt"},
                        {"lastPrompt", "please finish the uploader"},
                        {"sessionId", "c1"}}));
  json args = handover_args("c1", "Uploader", "   ");
  args["source"] = "claude-code";
  EXPECT_EQ(resolved("share_handover", args), "true");
  // team_handover_file_name gives the expected name from sender, title and session.
  std::string text = testing::read_file(team + "/handovers/" +
                                        team_handover_file_name("Ann Lee", "Uploader", "c1"));
  EXPECT_NE(text.find("Pick up from: please finish the uploader"), std::string::npos) << text;
}

TEST_F(TeamSharing, NothingIsWrittenWithoutAConversationOrAFolder) {
  // A missing session answers false before anything is written, the handovers folder included.
  EXPECT_EQ(resolved("share_handover", handover_args("no-such-session", "x")), "false");
  EXPECT_FALSE(fs::exists(team + "/handovers"));
  // Not even the person's context file, which a handover that is made
  // refreshes on the way: a fresh team folder stays empty.
  conversation("s1", "/src/a", {{"You", "Always use pnpm for installs."}});
  conversation("s2", "/src/b", {{"You", "Always use pnpm for installs."}});
  EXPECT_EQ(resolved("share_handover", handover_args("no-such-session", "x")), "false");
  // Even with standing instructions now in the index, a failed share leaves the team folder with
  // no entries at all.
  EXPECT_EQ(std::distance(fs::directory_iterator(team), fs::directory_iterator()), 0);
  EXPECT_EQ(resolved("share_handover", handover_args("s1", "x")), "true");
  // A successful share also writes the sender's own context file.
  EXPECT_TRUE(fs::exists(team + "/ann-lee.vorn-context.md"));
  conversation("abc", "/src/shop", {{"You", "hello there"}});
  settings_set(*db, "team.folder", "");
  // With the team.folder setting empty, sharing answers false and both lists are empty arrays.
  EXPECT_EQ(resolved("share_handover", handover_args("abc", "x")), "false");
  EXPECT_EQ(resolved("share_project", {{"path", "/src/shop"}}), "false");
  EXPECT_EQ(resolved("team_handovers"), "[]");
  EXPECT_EQ(resolved("team_projects"), "[]");
  // A team folder that has gone (an unplugged drive): nothing anywhere.
  settings_set(*db, "team.folder", home.at("media/usb/team"));
  // A saved folder that does not exist is not recreated: shares fail, reading answers null, and
  // nothing under media appears.
  EXPECT_EQ(resolved("share_handover", handover_args("abc", "x")), "false");
  EXPECT_EQ(resolved("share_project", {{"path", "/src/shop"}}), "false");
  EXPECT_EQ(
      resolved("read_team_handover", {{"path", home.at("media/usb/team/handovers/a--b--c.md")}}),
      "null");
  EXPECT_FALSE(fs::exists(home.at("media")));
}

// Reading returns the body after the front matter with its leading blank lines dropped; once the
// reader has standing instructions, they come first under a heading, then a --- rule, then the
// body.
TEST_F(TeamSharing, ReadTeamHandoverPutsTheReadersOwnInstructionsFirst) {
  std::string path = home.write("Dropbox/vorn-team-k7m2pq/handovers/bob--plan--00000001.md",
                                "---\nfrom: Bob\ntitle: Plan\n---\n\n\nBob's handover\n");
  json args = {{"path", path}};
  EXPECT_EQ(resolved("read_team_handover", args), quoted("Bob's handover\n"));
  // Said in one conversation only: not a standing instruction yet.
  conversation("s1", "/src/a", {{"You", "Always use pnpm for installs."}});
  EXPECT_EQ(resolved("read_team_handover", args), quoted("Bob's handover\n"));
  // Each instruction has now appeared in two conversations, which is enough for it to show; its
  // trailing full stop is dropped in the list.
  conversation("s2", "/src/b", {{"You", "Always use pnpm for installs."}});
  conversation("s3", "/src/b", {{"You", "Never push to main without asking."}});
  conversation("s4", "/src/c", {{"You", "Never push to main without asking."}});
  EXPECT_EQ(resolved("read_team_handover", args),
            quoted("# How the person picking this up works\n\nThis conversation happened on "
                   "somebody else's machine. These are the standing instructions of the person "
                   "handing it to you now, and they take precedence over anything the original "
                   "assistant was told.\n\n- Always use pnpm for installs\n- Never push to main "
                   "without asking\n\n---\n\nBob's handover\n"));
  NoIndex no_index;
  context.index = &no_index;  // no index: no team folder either
  EXPECT_EQ(resolved("read_team_handover", args), "null");
}

// Reading accepts only regular UTF-8 files inside the matching subfolder of the team folder, under
// a size limit; the cases cover paths outside, climbing out with .., the team folder itself, the
// other subfolder, relative paths, links to files or folders outside, FIFOs, a 50 MB file, Latin-1
// bytes, missing files, the subfolder and an empty path.
TEST_F(TeamSharing, ReadingBackRefusesEverythingOutsideTheSubfolder) {
  std::string handovers = team + "/handovers";
  std::string projects = team + "/projects";
  home.write("secret.txt", "---\nfrom: x\n---\n\nsecret");
  std::string house =
      home.write("Dropbox/vorn-team-k7m2pq/house-rules.vorn-context.md", "# Rules\n");
  home.write("Dropbox/vorn-team-k7m2pq/handovers/ok--a--00000001.md", "---\nfrom: Bob\n---\n\nok");
  home.write("Dropbox/vorn-team-k7m2pq/handovers/broken--a--00000002.md", "---\nfrom: Bob\nbody");
  home.write("Dropbox/vorn-team-k7m2pq/handovers/latin1--a--00000003.md", "caf\xe9");
  home.write("Dropbox/vorn-team-k7m2pq/projects/shop.vorn-project.md",
             "---\nproject: Shop\n---\n\nmemory");
  // These links and FIFOs also sit where the lists look, so the lists can be checked to skip them.
  fs::create_symlink(home.at("secret.txt"), handovers + "/link--a--00000004.md");
  fs::create_symlink(home.at("secret.txt"), projects + "/link.vorn-project.md");
  fs::create_directory_symlink(home.path(), handovers + "/home");
  ASSERT_EQ(mkfifo((handovers + "/fifo--a--00000005.md").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((projects + "/fifo.vorn-project.md").c_str(), 0644), 0);
  for (const std::string& folder : {handovers, projects}) {
    // One oversized file per subfolder, to be refused by size alone.
    int fd = open((folder + "/huge.md").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 50 * 1000 * 1000), 0);  // 50 MB, sparse
    close(fd);
  }

  struct Case {
    std::string command, path, want, why;
  } cases[] = {
      {"read_team_handover", handovers + "/ok--a--00000001.md", quoted("ok"), "a shared handover"},
      {"read_team_handover", handovers + "/broken--a--00000002.md", quoted("---\nfrom: Bob\nbody"),
       "front matter that never closes is all body"},
      {"read_team_project", projects + "/shop.vorn-project.md", quoted("memory"),
       "a shared project"},
      {"read_team_handover", "/etc/passwd", "null", "outside"},
      {"read_team_project", "/etc/passwd", "null", "outside"},
      {"read_team_handover", handovers + "/../../../../secret.txt", "null", "climbs out"},
      {"read_team_handover", handovers + "/../house-rules.vorn-context.md", "null", "team folder"},
      {"read_team_handover", house, "null", "team folder"},
      {"read_team_project", handovers + "/ok--a--00000001.md", "null", "the other subfolder"},
      {"read_team_handover", projects + "/shop.vorn-project.md", "null", "the other subfolder"},
      {"read_team_handover", "handovers/ok--a--00000001.md", "null", "relative"},
      {"read_team_handover", handovers + "/link--a--00000004.md", "null", "a link to outside"},
      {"read_team_project", projects + "/link.vorn-project.md", "null", "a link to outside"},
      {"read_team_handover", handovers + "/home/secret.txt", "null", "a linked folder"},
      {"read_team_handover", handovers + "/fifo--a--00000005.md", "null", "a FIFO"},
      {"read_team_project", projects + "/fifo.vorn-project.md", "null", "a FIFO"},
      {"read_team_handover", handovers + "/huge.md", "null", "50 MB"},
      {"read_team_project", projects + "/huge.md", "null", "50 MB"},
      {"read_team_handover", handovers + "/latin1--a--00000003.md", "null", "not UTF-8"},
      {"read_team_handover", handovers + "/gone--a--00000009.md", "null", "missing"},
      {"read_team_handover", handovers, "null", "the subfolder itself"},
      {"read_team_handover", "", "null", "empty"},
  };
  // Each case runs through the router, and a failure names the reason and the path.
  for (const Case& c : cases)
    EXPECT_EQ(resolved(c.command, {{"path", c.path}}), c.want) << c.why << ": " << c.path;

  // The lists pass over links, FIFOs and names of other kinds.
  std::string list = resolved("team_handovers");
  EXPECT_NE(list.find("ok--a--00000001.md"), std::string::npos);
  EXPECT_EQ(list.find("link--a"), std::string::npos) << list;
  EXPECT_EQ(list.find("fifo--a"), std::string::npos) << list;
  EXPECT_EQ(resolved("team_projects").find("link.vorn-project.md"), std::string::npos);
}

// When the handovers and projects subfolders are links to a folder outside, both shares answer
// false and nothing is written through them.
TEST_F(TeamSharing, ALinkedSubfolderTakesNothingOutside) {
  std::string outside = home.at("outside");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, team + "/handovers");
  fs::create_directory_symlink(outside, team + "/projects");
  conversation("abc", "/src/shop", {{"You", "hello there"}});
  EXPECT_EQ(resolved("share_handover", handover_args("abc", "x")), "false");
  EXPECT_EQ(resolved("share_project", {{"path", "/src/shop"}}), "false");
  EXPECT_TRUE(fs::is_empty(outside));
}

// A shared project memory gets front matter with project, from and shared in that order, the
// redacted body follows, and reading it back returns the body that parse_front_matter finds.
TEST_F(TeamSharing, ShareProjectWritesTheMemoryRedacted) {
  conversation("p1", "/src/my-shop", {{"You", "Use the key " + kGithubToken + " for the deploy"}});
  EXPECT_EQ(resolved("share_project", {{"path", "/src/my-shop"}}), "true");
  std::string path = team + "/projects/my-shop.vorn-project.md";
  std::string text = testing::read_file(path);
  EXPECT_TRUE(
      text.starts_with("---\nproject: my-shop\nfrom: Ann Lee\nshared: 1700000000123\n---\n\n"))
      << text;
  EXPECT_EQ(text.find(kGithubToken), std::string::npos);
  EXPECT_EQ(resolved("read_team_project", {{"path", path}}), quoted(parse_front_matter(text).body));

  // A teammate whose name slugs the same is "mine" too; a file without front
  // matter is named from its file name.
  home.write("Dropbox/vorn-team-k7m2pq/projects/side-thing.vorn-project.md", "bare");
  // Modification times 5000, 4000 and 3000 set the expected list order, newest first.
  fixtures::set_mtime(path, 5000);
  fixtures::set_mtime(home.write("Dropbox/vorn-team-k7m2pq/projects/other.vorn-project.md",
                                 "---\nproject: Other\nfrom: ANN  lee!\n---\n\nx"),
                      4000);
  fixtures::set_mtime(team + "/projects/side-thing.vorn-project.md", 3000);
  // The list is newest first by modification time; "ANN  lee!" counts as mine because its slug
  // equals ann-lee, and "side-thing" turns into the name "side thing".
  EXPECT_EQ(
      resolved("team_projects"),
      "[{\"who\":\"Ann Lee\",\"name\":\"my-shop\",\"when\":5000,\"path\":" + quoted(path) +
          ",\"mine\":true},{\"who\":\"ANN  lee!\",\"name\":\"Other\",\"when\":4000,\"path\":" +
          quoted(team + "/projects/other.vorn-project.md") +
          ",\"mine\":true},{\"who\":\"\",\"name\":\"side thing\",\"when\":3000,\"path\":" +
          quoted(team + "/projects/side-thing.vorn-project.md") + ",\"mine\":false}]");

  // A path with no sessions in the index has nothing to share.
  EXPECT_EQ(resolved("share_project", {{"path", "/src/unknown"}}), "false");
  // Without an index every project command fails: share false, list empty, read null, even for a
  // file that exists.
  NoIndex no_index;
  context.index = &no_index;
  EXPECT_EQ(resolved("share_project", {{"path", "/src/my-shop"}}), "false");
  EXPECT_EQ(resolved("team_projects"), "[]");
  EXPECT_EQ(resolved("read_team_project", {{"path", path}}), "null");
}

}  // namespace
}  // namespace vorn::commands
