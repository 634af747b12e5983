// The team folder commands through the router, on a real index in a
// throw-away home whose cloud folders the tests lay out, with fixed random
// bytes and a recording file revealer.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "commands/team/cloud_folders.h"
#include "commands/team/team_commands.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/launch/fake_file_revealer.h"
#include "platform/system/fake_random.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Paragraph that member_file puts between the heading and the bullets, so every fixture member
// file has the same shape.
constexpr char kParagraph[] =
    "Standing instructions, in their own words, taken from what they keep telling\n"
    "assistants. Written by Vorn. Anyone on the team whose Vorn points at this\n"
    "folder carries these into their handovers.\n\n";

// Builds a member context file: a "# name" heading, a blank line, kParagraph, then one "- " line
// per instruction; member_file("Bob", {"tabs please"}) ends in "- tabs please\n", and an empty
// list gives a file with no bullet lines.
std::string member_file(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "# " + name + "\n\n" + kParagraph;
  for (const std::string& l : lines) text += "- " + l + "\n";
  return text;
}

// Members are built in declaration order, so home exists before the index is opened and is
// destroyed last, after db and router; router and db are optional only because they are built in
// the constructor body.
class TeamFolderCommands : public ::testing::Test {
 protected:
  TeamFolderCommands() {
    // The fake random source and revealer go into the context before the router is built; later
    // tests swap context.random, context.revealer and context.index and expect the next call to
    // use the new ones.
    context.random = &random;
    context.revealer = &revealer;
    CommandTable table;
    register_team_commands(table);
    // Every team command must register with no reported problem, or each test in the suite fails
    // here.
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
    db = open_index();
  }

  // Sends one command by name with JSON arguments, waits for it, and fails the test unless an
  // answer came and resolved; with no answer it returns an empty string, so the caller's
  // comparison fails as well.
  std::string resolved(std::string_view name, std::string args = "{}") {
    std::optional<Answer> a = call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }
  // Reads team.folder straight from the index; "(absent)" keeps a missing key apart from one set
  // to an empty string, which the clearing checks rely on.
  std::string folder_setting() { return settings_get(*db, "team.folder").value_or("(absent)"); }
  // Creates the folder with its parents under the temporary home and returns its absolute path.
  std::string dir(const std::string& rel) {
    fs::create_directories(home.at(rel));
    return home.at(rel);
  }
  // JSON-encodes a path so expected answers match the router's escaping of the same text.
  static std::string quoted(const std::string& s) { return json_dump(json(s)); }

  testing::TempHome home;
  HeadlessPorts ports;
  // Sixteen bytes with the first eight given and the rest zero; the start_team test reads the
  // first six as the letters of its code.
  platform::FixedRandom random{std::array<uint8_t, 16>{0, 1, 27, 28, 55, 200, 9, 9}};
  platform::RecordingFileRevealer revealer;
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
};

// Options are only places that exist as directories now, each given as a [label, path] pair with
// "Vorn Team" appended; a symlink to a real directory counts, while a plain file (OneDrive), a
// dangling link (ownCloud) and a stray file in CloudStorage do not.
TEST_F(TeamFolderCommands, OptionsAreTheFixedCloudFoldersInOrder) {
  EXPECT_EQ(resolved("team_folder_options"), "[]");
  dir("elsewhere/Dropbox-real");
  fs::create_directory_symlink(home.at("elsewhere/Dropbox-real"), home.at("Dropbox"));
  dir("pCloudDrive");
  dir("Nextcloud");
  home.write("OneDrive", "a file, not a folder");
  fs::create_directory_symlink(home.at("missing"), home.at("ownCloud"));  // dangling
  // A CloudStorage entry named GoogleDrive-<account> is offered under the label GoogleDrive, with
  // the Vorn Team folder inside that entry.
  dir("Library/CloudStorage/GoogleDrive-ann@example.com");
  home.write("Library/CloudStorage/.DS_Store", "x");
  std::string want = "[[\"Dropbox\"," + quoted(home.at("Dropbox/Vorn Team")) +
                     "],[\"GoogleDrive\"," +
                     quoted(home.at("Library/CloudStorage/GoogleDrive-ann@example.com/Vorn Team")) +
                     "],[\"Nextcloud\"," + quoted(home.at("Nextcloud/Vorn Team")) +
                     "],[\"pCloud Drive\"," + quoted(home.at("pCloudDrive/Vorn Team")) + "]]";
  EXPECT_EQ(resolved("team_folder_options"), want);
  EXPECT_FALSE(fs::exists(home.at("Dropbox/Vorn Team")));  // nothing is created

  // The Part's macOS places still count when they are there.
  dir("Library/Mobile Documents/com~apple~CloudDocs");
  // Once the iCloud Drive folder exists it is listed ahead of every other option.
  EXPECT_TRUE(resolved("team_folder_options").starts_with("[[\"iCloud Drive\","));
}

// Nine drive folders under Library/CloudStorage give only six candidates, and with no home, or an
// empty home path, there are none.
TEST_F(TeamFolderCommands, CloudStorageCountsSixEntriesFilesIncluded) {
  for (int i = 0; i < 9; i++) dir("Library/CloudStorage/Drive" + std::to_string(i) + "-x");
  EXPECT_EQ(cloud_folder_candidates(home.path()).size(), 6u);
  EXPECT_TRUE(cloud_folder_candidates(std::nullopt).empty());
  EXPECT_TRUE(cloud_folder_candidates(std::string()).empty());
}

// start_team answers the new code as a JSON string, or null when it cannot finish; Dropbox is used
// here although Nextcloud also exists, and a folder already named by the drawn code is taken as it
// stands.
TEST_F(TeamFolderCommands, StartTeamMakesACodedFolderInTheFirstCandidate) {
  EXPECT_EQ(resolved("start_team"), "null");  // no cloud folder
  dir("Nextcloud");
  dir("Dropbox/vorn-team-bc9b9g");
  // Someone of the same name left a context file there; a teammate's stays.
  home.write("Dropbox/vorn-team-bc9b9g/me.vorn-context.md", member_file("Me", {"old rule here"}));
  // The own file is me.vorn-context.md while no team name is set, so starting removes it; files
  // named for other members are left.
  home.write("Dropbox/vorn-team-bc9b9g/bob.vorn-context.md", member_file("Bob", {"tabs please"}));
  // Bytes 0, 1, 27, 28, 55, 200 pick b, c, 9, b, 9, g (index modulo 28).
  EXPECT_EQ(resolved("start_team"), "\"bc9b9g\"");
  EXPECT_EQ(folder_setting(), home.at("Dropbox/vorn-team-bc9b9g"));
  EXPECT_FALSE(fs::exists(home.at("Dropbox/vorn-team-bc9b9g/me.vorn-context.md")));
  EXPECT_TRUE(fs::exists(home.at("Dropbox/vorn-team-bc9b9g/bob.vorn-context.md")));
  // team_code reads the code back from the saved folder's name.
  EXPECT_EQ(resolved("team_code"), "\"bc9b9g\"");

  // A random source with no bytes to give makes start_team answer null.
  platform::FixedRandom none(std::nullopt);
  context.random = &none;
  EXPECT_EQ(resolved("start_team"), "null");
  context.random = &random;
  // With no index the setting cannot be saved: start_team still makes the folder but answers null,
  // and the index, read directly through db, keeps the empty setting written just before.
  NoIndex no_index;
  context.index = &no_index;
  settings_set(*db, "team.folder", "");
  fs::remove_all(home.at("Dropbox/vorn-team-bc9b9g"));
  EXPECT_EQ(resolved("start_team"), "null");
  EXPECT_TRUE(fs::is_directory(home.at("Dropbox/vorn-team-bc9b9g")));  // the folder stays
  EXPECT_EQ(folder_setting(), "");
}

// A code is accepted after trimming blanks, a UTF-8 no-break space included, and regardless of
// case, but only as exactly six characters from the code alphabet: vowels, l, 0, 1, inner spaces,
// lookalike letters from other scripts and path text are not understood. A well-formed code with
// no folder is understood but not joined.
TEST_F(TeamFolderCommands, JoinTeamReadsCodesStrictly) {
  std::string team = dir("Dropbox/Work/vorn-team-k7m2pq");
  struct Case {
    std::string code;
    const char* want;
  } cases[] = {
      {"k7m2pq", R"({"joined":true,"understood":true})"},
      {"  K7M2PQ \t", R"({"joined":true,"understood":true})"},
      {"K7m2Pq\xc2\xa0", R"({"joined":true,"understood":true})"},  // a no-break space is trimmed
      {"k7m 2pq", R"({"joined":false,"understood":false})"},
      {"k7m2p", R"({"joined":false,"understood":false})"},
      {"k7m2pqq", R"({"joined":false,"understood":false})"},
      {"k7m2pa", R"({"joined":false,"understood":false})"},  // a vowel
      {"k7m2pl", R"({"joined":false,"understood":false})"},
      {"k7m2p0", R"({"joined":false,"understood":false})"},  // zero, not the letter
      {"k7m2p1", R"({"joined":false,"understood":false})"},
      {"k7m2p\xd0\xbe", R"({"joined":false,"understood":false})"},  // Cyrillic o
      {"\xef\xbd\x8b"
       "7m2pq",
       R"({"joined":false,"understood":false})"},                   // full-width k
      {"k7m2p\xc4\xb1", R"({"joined":false,"understood":false})"},  // dotless i
      {"../../x", R"({"joined":false,"understood":false})"},
      {"", R"({"joined":false,"understood":false})"},
      {"bbbbbb", R"({"joined":false,"understood":true})"},  // a code, not here yet
  };
  for (const Case& c : cases) {
    // Each case starts from the same setting, so a failed join shows as "before" staying put
    // rather than as a folder left from the previous case.
    settings_set(*db, "team.folder", "before");
    EXPECT_EQ(resolved("join_team", json_dump(json{{"code", c.code}})), c.want) << c.code;
    // Whether this case should change the setting is read from its expected answer.
    bool joined = std::string(c.want).find("\"joined\":true") != std::string::npos;
    EXPECT_EQ(folder_setting(), joined ? team : "before") << c.code;
  }
  // Joining never makes a folder for a code that was not found.
  EXPECT_FALSE(fs::exists(home.at("Dropbox/vorn-team-bbbbbb")));
}

// Candidates are searched in order, and within one candidate the folder directly inside is tried
// before those one level down; so Dropbox/Work's folder beats Nextcloud's direct one, and
// Dropbox's direct one then beats both.
TEST_F(TeamFolderCommands, JoinTeamLooksDirectlyFirstThenFortyEntriesDown) {
  dir("Dropbox/Work/vorn-team-k7m2pq");
  dir("Nextcloud/vorn-team-k7m2pq");
  // The first candidate's folder one level down wins over a later candidate's.
  resolved("join_team", R"({"code":"k7m2pq"})");
  EXPECT_EQ(folder_setting(), home.at("Dropbox/Work/vorn-team-k7m2pq"));
  // Directly in the candidate comes before one level down.
  dir("Dropbox/vorn-team-k7m2pq");
  resolved("join_team", R"({"code":"k7m2pq"})");
  EXPECT_EQ(folder_setting(), home.at("Dropbox/vorn-team-k7m2pq"));

  // Only the first 40 entries of a candidate, in listing order, files included.
  std::string drive = dir("OneDrive");
  for (int i = 0; i < 30; i++) dir("OneDrive/d" + std::to_string(i));
  for (int i = 0; i < 15; i++) home.write("OneDrive/f" + std::to_string(i), "x");
  std::vector<std::string> order;
  {
    // The order is taken from readdir, because its order need not follow creation order or name
    // order.
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(drive.c_str()), closedir);
    while (dirent* e = readdir(d.get()))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
        order.push_back(e->d_name);
  }
  ASSERT_EQ(order.size(), 45u);
  // Index of the first folder at or after the given position, or order.size() when there is none.
  auto first_folder_from = [&](size_t at) {
    for (size_t i = at; i < order.size(); i++)
      if (fs::is_directory(drive + "/" + order[i])) return i;
    return order.size();
  };
  // late is a folder at position 40 or later, outside the first forty entries; early steps back
  // from 40 to the last folder among them, e.g. if entries 38 and 39 are files, early ends at 38
  // and order[37] is used.
  size_t late = first_folder_from(40);
  size_t early = 40;
  while (early > 0 && !fs::is_directory(drive + "/" + order[early - 1])) early--;
  ASSERT_LT(late, order.size()) << "no folder among the last five entries";
  ASSERT_GT(early, 0u);
  dir("OneDrive/" + order[late] + "/vorn-team-xyz234");
  // A code nested under an entry past the fortieth is understood but not found.
  EXPECT_EQ(resolved("join_team", R"({"code":"xyz234"})"), R"({"joined":false,"understood":true})");
  dir("OneDrive/" + order[early - 1] + "/vorn-team-xyz234");
  // The same code under a folder within the first forty entries is joined, and the setting names
  // that nested path.
  EXPECT_EQ(resolved("join_team", R"({"code":"xyz234"})"), R"({"joined":true,"understood":true})");
  EXPECT_EQ(folder_setting(), drive + "/" + order[early - 1] + "/vorn-team-xyz234");

  // With no index, a code that exists is still understood, but the join fails.
  NoIndex no_index;
  context.index = &no_index;
  EXPECT_EQ(resolved("join_team", R"({"code":"xyz234"})"), R"({"joined":false,"understood":true})");
}

// Only a folder whose last name is "vorn-team-" in lower case followed by a valid code yields a
// code; the code keeps its case as written, and a trailing slash on the setting is ignored.
TEST_F(TeamFolderCommands, TeamCodeComesOnlyFromAFolderNamedByACode) {
  EXPECT_EQ(resolved("team_code"), "null");
  struct Case {
    std::string rel;
    const char* want;
  } cases[] = {
      {"Dropbox/Vorn Team", "null"},
      {"Dropbox/vorn-team-k7m2pa", "null"},
      {"Dropbox/vorn-team-k7m2pqq", "null"},
      {"Dropbox/Vorn-Team-k7m2pq", "null"},
      {"Dropbox/vorn-team-K7M2PQ", "\"K7M2PQ\""},
      {"Dropbox/vorn-team-k7m2pq", "\"k7m2pq\""},
      {"Dropbox/vorn-team-k7m2pq/", "\"k7m2pq\""},
  };
  // Each case points the setting at a freshly made folder, so only the folder's name decides the
  // answer.
  for (const Case& c : cases) {
    dir(c.rel);
    settings_set(*db, "team.folder", home.at(c.rel));
    EXPECT_EQ(resolved("team_code"), c.want) << c.rel;
  }
  // A folder that has gone (an unplugged drive) is no team folder.
  fs::remove_all(home.at("Dropbox/vorn-team-k7m2pq"));
  EXPECT_EQ(resolved("team_code"), "null");
  // The saved setting is left as it was, trailing slash included.
  EXPECT_EQ(folder_setting(), home.at("Dropbox/vorn-team-k7m2pq/"));
}

// team_nearby lists folders in the candidates, directly or one level down, holding context files
// with at least one instruction; members are the heading names, each once, sorted. More members
// come first, Dropbox's one-member folder precedes Nextcloud's, Empty has only an instruction-less
// file, Deep's file is two levels down, and OneDrive's would be fifth, so four are answered.
TEST_F(TeamFolderCommands, NearbyTeamsAreFoldersWithMembersMostFirst) {
  EXPECT_EQ(resolved("team_nearby"), "[]");
  home.write("Dropbox/ann.vorn-context.md", member_file("Ann", {"short answers"}));
  home.write("Dropbox/Big/ann.vorn-context.md", member_file("Ann", {"a"}));
  home.write("Dropbox/Big/ann-2.vorn-context.md", member_file("Ann", {"b"}));  // Ann once
  home.write("Dropbox/Big/zed.vorn-context.md", member_file("Zed", {"c"}));
  home.write("Dropbox/Big/bo.vorn-context.md", member_file("Bo", {"d"}));
  home.write("Dropbox/Empty/cy.vorn-context.md", member_file("Cy", {}));  // no instructions
  home.write("Dropbox/Empty/notes.md", "- not a context file");
  home.write("Dropbox/Deep/sub/dee.vorn-context.md", member_file("Dee", {"e"}));  // too deep
  home.write("Nextcloud/Pair/al.vorn-context.md", member_file("Al", {"f"}));
  home.write("Nextcloud/Pair/bea.vorn-context.md", member_file("Bea", {"g"}));
  home.write("Nextcloud/Solo/eve.vorn-context.md", member_file("Eve", {"h"}));
  home.write("OneDrive/Late/flo.vorn-context.md", member_file("Flo", {"i"}));  // the fifth
  std::string want = "[{\"folder\":" + quoted(home.at("Dropbox/Big")) +
                     ",\"inside\":\"Dropbox\",\"members\":[\"Ann\",\"Bo\",\"Zed\"]},"
                     "{\"folder\":" +
                     quoted(home.at("Nextcloud/Pair")) +
                     ",\"inside\":\"Nextcloud\",\"members\":[\"Al\",\"Bea\"]},"
                     "{\"folder\":" +
                     quoted(home.at("Dropbox")) +
                     ",\"inside\":\"Dropbox\",\"members\":[\"Ann\"]},"
                     "{\"folder\":" +
                     quoted(home.at("Nextcloud/Solo")) +
                     ",\"inside\":\"Nextcloud\",\"members\":[\"Eve\"]}]";
  EXPECT_EQ(resolved("team_nearby"), want);
}

// set_team_folder refuses any path that is not absolute after trimming, does not expand ~, and
// refuses a file or a path beneath a file; a refusal answers false and keeps the old setting.
TEST_F(TeamFolderCommands, SetTeamFolderTakesAbsolutePathsOnly) {
  std::string old_team = dir("Dropbox/old");
  home.write("Dropbox/old/me.vorn-context.md", member_file("Me", {"mine"}));
  home.write("Dropbox/old/bob.vorn-context.md", member_file("Bob", {"his"}));
  settings_set(*db, "team.folder", old_team);
  // Taken so the test can check that no relative name was created under the working directory.
  std::string cwd = fs::current_path();

  struct Refused {
    std::string path;
    std::string why;
  } refused[] = {
      {"relative-team-folder", "relative"},  {"./relative-team-folder", "relative"},
      {"~/Dropbox/team", "no ~ expansion"},  {"  ../relative-team-folder ", "relative"},
      {home.write("a-file", "x"), "a file"}, {home.at("a-file/below"), "under a file"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(resolved("set_team_folder", json_dump(json{{"path", r.path}})), "false") << r.why;
    EXPECT_EQ(folder_setting(), old_team) << r.why;
  }
  EXPECT_FALSE(fs::exists(cwd + "/relative-team-folder"));
  EXPECT_FALSE(fs::exists(cwd + "/~"));
  // A refused change also leaves the own file in the old folder.
  EXPECT_TRUE(fs::exists(old_team + "/me.vorn-context.md"));

  // The same folder written another way: the own file stays.
  EXPECT_EQ(resolved("set_team_folder", json_dump(json{{"path", " " + old_team + "//./ "}})),
            "true");
  // The trimmed text is saved as given, not normalised, yet it is recognised as the same folder,
  // so the own file is not removed.
  EXPECT_EQ(folder_setting(), old_team + "//./");
  EXPECT_TRUE(fs::exists(old_team + "/me.vorn-context.md"));

  // Another folder: made with its parents; the own file leaves the old one.
  std::string next = home.at("Nextcloud/teams/ours");
  EXPECT_EQ(resolved("set_team_folder", json_dump(json{{"path", next}})), "true");
  // Nextcloud/teams/ours did not exist before, so its parents were made too.
  EXPECT_TRUE(fs::is_directory(next));
  EXPECT_EQ(folder_setting(), next);
  EXPECT_FALSE(fs::exists(old_team + "/me.vorn-context.md"));
  EXPECT_TRUE(fs::exists(old_team + "/bob.vorn-context.md"));

  // Stop sharing: absent, null or blank clears.
  home.write("Nextcloud/teams/ours/me.vorn-context.md", member_file("Me", {"mine"}));
  // Each way of clearing answers true, empties the setting, and removes the own file from the
  // folder being left.
  for (const char* args : {R"({})", R"({"path":null})", R"({"path":"  "})"}) {
    EXPECT_EQ(resolved("set_team_folder", args), "true") << args;
    EXPECT_EQ(folder_setting(), "") << args;
  }
  EXPECT_FALSE(fs::exists(next + "/me.vorn-context.md"));
  EXPECT_EQ(resolved("team_code"), "null");
  // With no folder, team_settings gives a null folder, no members, no shared instructions and the
  // default own file name.
  EXPECT_EQ(resolved("team_settings"),
            R"({"folder":null,"name":"","members":[],"sharing":0,"file":"me.vorn-context.md"})");

  NoIndex no_index;
  context.index = &no_index;
  // Without an index the folder cannot be saved, so the command answers false.
  EXPECT_EQ(resolved("set_team_folder", json_dump(json{{"path", next}})), "false");
}

// set_team_name trims and stores the name, and the own file under the old name (me, while none was
// set) is removed.
TEST_F(TeamFolderCommands, NameChangesMoveTheOwnFileAndShowInSettings) {
  std::string team = dir("Dropbox/vorn-team-k7m2pq");
  settings_set(*db, "team.folder", team);
  home.write("Dropbox/vorn-team-k7m2pq/me.vorn-context.md", member_file("Me", {"mine"}));
  EXPECT_EQ(resolved("set_team_name", R"({"name":"  Ann Lee  "})"), "true");
  EXPECT_EQ(settings_get(*db, "team.name"), "Ann Lee");
  EXPECT_FALSE(fs::exists(team + "/me.vorn-context.md"));

  // Any file ending in .vorn-context.md is a member, a heading "# House rules" included, and its
  // "- " lines are counted even without the usual paragraph.
  home.write("Dropbox/vorn-team-k7m2pq/house-rules.vorn-context.md",
             "# House rules\n- rule one\n- rule two\n");
  home.write("Dropbox/vorn-team-k7m2pq/bob.vorn-context.md", member_file("Bob", {"b1", "b2"}));
  // bob and bobby share the heading Bob, so they show as one member with 2 + 1 = 3 instructions.
  home.write("Dropbox/vorn-team-k7m2pq/bobby.vorn-context.md", member_file("Bob", {"b3"}));
  home.write("Dropbox/vorn-team-k7m2pq/cy.vorn-context.md", member_file("Cy", {"c1"}));
  // The own file: three "- " lines, Windows line ends, and lines that do not count.
  home.write("Dropbox/vorn-team-k7m2pq/ann-lee.vorn-context.md",
             "# Ann Lee\r\n\r\n- one\r\n- two\r\n-three\r\n  - indented\r\n- four");
  // The own file ann-lee, the slug of Ann Lee, is not a member; its count is "sharing": one, two
  // and four make 3, since "-three" lacks the space and "  - indented" does not start the line.
  std::string want = "{\"folder\":" + quoted(team) +
                     ",\"name\":\"Ann Lee\",\"members\":[[\"House rules\",2],[\"Bob\",3],"
                     "[\"Cy\",1]],\"sharing\":3,\"file\":\"ann-lee.vorn-context.md\"}";
  EXPECT_EQ(resolved("team_settings"), want);

  // A blank name clears it, removes ann-lee.vorn-context.md and falls back to me.vorn-context.md,
  // which does not exist here, so sharing is 0.
  EXPECT_EQ(resolved("set_team_name", R"({"name":"   "})"), "true");
  EXPECT_EQ(settings_get(*db, "team.name"), "");
  EXPECT_FALSE(fs::exists(team + "/ann-lee.vorn-context.md"));
  EXPECT_TRUE(
      resolved("team_settings")
          .ends_with(
              R"("name":"","members":[["House rules",2],["Bob",3],["Cy",1]],"sharing":0,"file":"me.vorn-context.md"})"));

  NoIndex no_index;
  context.index = &no_index;
  // Without an index neither can the name be set nor the folder be read, so settings look as if
  // nothing was ever chosen.
  EXPECT_EQ(resolved("set_team_name", R"({"name":"Bo"})"), "false");
  EXPECT_EQ(resolved("team_settings"),
            R"({"folder":null,"name":"","members":[],"sharing":0,"file":"me.vorn-context.md"})");
}

// A name is for the team to read in headings: an 8 MiB one was stored and
// written into every handover's context file. Past a hundred characters
// (counted as characters, after trimming) it is refused and nothing changes.
TEST_F(TeamFolderCommands, AnOverlongNameIsRefusedAndChangesNothing) {
  std::string team = dir("Dropbox/vorn-team-k7m2pq");
  settings_set(*db, "team.folder", team);
  ASSERT_EQ(resolved("set_team_name", R"({"name":"Ann"})"), "true");
  home.write("Dropbox/vorn-team-k7m2pq/ann.vorn-context.md", member_file("Ann", {"mine"}));
  std::string hundred;
  // Each é is two bytes in UTF-8, so hundred is 100 characters but 200 bytes.
  for (int i = 0; i < 100; i++) hundred += "é";
  struct Case {
    const char* what;
    std::string name;
    bool taken;
  } cases[] = {
      {"8 MiB", std::string(8u << 20, 'x'), false},
      {"101 characters", hundred + "e", false},
      {"100 characters, 200 bytes, blanks around", "  " + hundred + "\t ", true},
  };
  // Cases share one folder: a taken name first resets the name to Ann, and every case rewrites
  // ann.vorn-context.md, so each starts with the name Ann and its file present.
  for (const Case& c : cases) {
    if (c.taken) {
      ASSERT_EQ(resolved("set_team_name", json_dump(json{{"name", "Ann"}})), "true");
    }
    home.write("Dropbox/vorn-team-k7m2pq/ann.vorn-context.md", member_file("Ann", {"mine"}));
    EXPECT_EQ(resolved("set_team_name", json_dump(json{{"name", c.name}})),
              c.taken ? "true" : "false")
        << c.what;
    // A refused name keeps "Ann"; a taken one is stored trimmed, as the hundred é characters.
    EXPECT_EQ(settings_get(*db, "team.name"), c.taken ? hundred : "Ann") << c.what;
    // Ann's own file remains only when the name was refused; taking a new name removes it.
    EXPECT_EQ(fs::exists(team + "/ann.vorn-context.md"), !c.taken) << c.what;
  }
}

// reveal_team_folder answers false with no folder set, when the revealer refuses, and when the
// saved folder no longer exists; only the one successful call reaches the recording revealer.
TEST_F(TeamFolderCommands, RevealShowsTheTeamFolderOnly) {
  EXPECT_EQ(resolved("reveal_team_folder"), "false");
  std::string team = dir("Dropbox/vorn-team-k7m2pq");
  settings_set(*db, "team.folder", team);
  EXPECT_EQ(resolved("reveal_team_folder"), "true");
  EXPECT_EQ(revealer.revealed(), std::vector<std::string>{team});
  // A revealer built with false refuses to show anything.
  platform::RecordingFileRevealer refusing(false);
  context.revealer = &refusing;
  EXPECT_EQ(resolved("reveal_team_folder"), "false");
  fs::remove_all(team);
  context.revealer = &revealer;
  EXPECT_EQ(resolved("reveal_team_folder"), "false");
  EXPECT_EQ(revealer.revealed().size(), 1u);
}

}  // namespace
}  // namespace vorn::commands
