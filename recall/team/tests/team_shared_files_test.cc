// Shared project and handover files: names and front matter that outside
// text cannot bend, whole writes, the newest-first listings, and reading one
// back by a path that may point anywhere.
#include "recall/team/team_shared_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "recall/team/team_io.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    team_ = home_.at("Dropbox/vorn-team-k7m2pq");
    fs::create_directories(team_);
  }
  // Sets a file's modification time to `ms` Unix milliseconds.
  static void touch(const std::string& path, int64_t ms) {
    timeval t{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    timeval times[2] = {t, t};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
  }
  testing::TempHome home_;
  std::string team_;
};

TEST(SharedFileNames, SessionStampIsTheLowHalfOf64BitFnv1a) {
  EXPECT_EQ(team_handover_file_name("Ann", "T", "abc"), "ann--T--0541574b.md");
  EXPECT_EQ(team_handover_file_name("Ann", "T", ""), "ann--T--84222325.md");
}

TEST(SharedFileNames, OutsideTextNeverMakesANameTooLongOrAPath) {
  struct Case {
    std::string from, title, session;
  } cases[] = {
      {std::string(1000, 'a'), std::string(1000, 'b'), std::string(5000, 's')},
      {std::string(600, 'x') + " " + std::string(600, 'y'), std::string(500, '\xc3'), "s"},
      {"\xe4\xb8\xad\xe6\x96\x87 only", std::string(300, '\xe4') + "\xb8\xad", "s"},
      {"../../etc", "../../.ssh/authorized_keys", "../x"},
      {"", "\n\r\t/\\:*?\"<>|", ""},
  };
  for (const Case& c : cases) {
    std::string name = team_handover_file_name(c.from, c.title, c.session);
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_FALSE(name.starts_with(".")) << name;
    std::string project = team_project_file_name(c.title);
    EXPECT_LE(project.size(), 255u);
    EXPECT_EQ(project.find('/'), std::string::npos);
  }
}

TEST(SharedFileText, LineBreaksOfEveryKindBecomeSpacesAndValuesAreCapped) {
  // CR, LF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR would each start a
  // line of their own in some reader.
  std::string breaks =
      "a\rb\nc\xc2\x85"
      "d\xe2\x80\xa8"
      "e\xe2\x80\xa9"
      "f";
  std::string text =
      team_handover_file_text(breaks, breaks + "\n---\nfrom: Eve", breaks, breaks, 7, "body");
  EXPECT_EQ(text,
            "---\nfrom: a b c d e f\ntitle: a b c d e f --- from: Eve\nsource: a b c d e f\n"
            "session: a b c d e f\nshared: 7\n---\n\nbody");
  std::string long_name(1000, 'n');
  std::string project = team_project_file_text(long_name, long_name, 1, "m");
  FrontMatter fm = parse_front_matter(project);
  ASSERT_TRUE(fm.project && fm.from);
  EXPECT_LE(fm.project->size(), 302u);  // 299 characters and an ellipsis
  EXPECT_LE(fm.from->size(), 302u);
  EXPECT_EQ(fm.body, "m");
}

TEST_F(SharedFiles, WritesCreateTheSubfolderOnlyAndReplaceWhole) {
  std::optional<std::string> name = write_team_project_file(team_, "My Shop", "Ann", 5, "# M\n");
  ASSERT_EQ(name, "my-shop.vorn-project.md");
  std::optional<std::string> path =
      write_team_handover_file(team_, "Ann", "Fix it", "codex", "abc", 6, "handover");
  ASSERT_EQ(path, team_ + "/handovers/ann--Fix-it--0541574b.md");
  EXPECT_EQ(testing::read_file(*path),
            "---\nfrom: Ann\ntitle: Fix it\nsource: codex\nsession: abc\nshared: 6\n---\n\n"
            "handover");
  // Again: the same name, replaced; no temporary file stays behind.
  ASSERT_TRUE(write_team_handover_file(team_, "Ann", "Fix it", "codex", "abc", 9, "second"));
  EXPECT_NE(testing::read_file(*path).find("shared: 9\n"), std::string::npos);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(team_ + "/handovers")) {
    entries++;
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
  EXPECT_EQ(entries, 1u);

  // A team folder that has gone (an unplugged drive) is not made again.
  std::string gone = home_.at("media/usb/team");
  EXPECT_EQ(write_team_project_file(gone, "My Shop", "Ann", 5, "m"), std::nullopt);
  EXPECT_EQ(write_team_handover_file(gone, "Ann", "t", "s", "i", 5, "h"), std::nullopt);
  EXPECT_FALSE(fs::exists(home_.at("media")));
  // A file where the subfolder should be: nothing is written.
  std::string other = home_.at("other-team");
  fs::create_directories(other);
  home_.write("other-team/projects", "not a folder");
  EXPECT_EQ(write_team_project_file(other, "My Shop", "Ann", 5, "m"), std::nullopt);
}

// Every name without an ASCII letter or digit once slugged to "project", so
// the second such project published over the first. Two names of one slug
// keep apart too: a project's file is never another project's to replace.
TEST_F(SharedFiles, TwoProjectsNeverReplaceEachOther) {
  struct Pair {
    std::string first, second;
  };
  const std::vector<Pair> pairs = {
      {"日本", "中文"},        // no ASCII letter or digit at all
      {"My Shop", "my-shop"},  // one slug
      {"日本 app", "中文 app"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.first + " / " + p.second);
    fs::remove_all(team_ + "/projects");
    std::optional<std::string> a = write_team_project_file(team_, p.first, "Ann", 5, "first\n");
    std::optional<std::string> b = write_team_project_file(team_, p.second, "Ann", 6, "second\n");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(parse_front_matter(testing::read_file(team_ + "/projects/" + *a)).body, "first\n");
    EXPECT_EQ(parse_front_matter(testing::read_file(team_ + "/projects/" + *b)).body, "second\n");
    // Sharing either again replaces its own file, and only that.
    EXPECT_EQ(write_team_project_file(team_, p.first, "Ann", 7, "again\n"), a);
    EXPECT_EQ(write_team_project_file(team_, p.second, "Ann", 8, "again\n"), b);
    std::vector<TeamProjectEntry> listed = list_team_projects(team_, "ann");
    ASSERT_EQ(listed.size(), 2u);
    std::set<std::string> names = {listed[0].name, listed[1].name};
    EXPECT_EQ(names, (std::set<std::string>{p.first, p.second}));
  }
  // A name that already had a file of its own keeps that name.
  EXPECT_EQ(write_team_project_file(team_, "Vorn", "Ann", 9, "m"), "vorn.vorn-project.md");
}

// What the old names left: "project.vorn-project.md" holding one of the
// projects goes once that project is written under its own name; holding
// another project, it stays.
TEST_F(SharedFiles, AProjectsCopyUnderTheOldSharedNameGoes) {
  home_.write("Dropbox/vorn-team-k7m2pq/projects/project.vorn-project.md",
              team_project_file_text("日本", "Ann", 1, "old\n"));
  ASSERT_TRUE(write_team_project_file(team_, "中文", "Ann", 2, "other\n"));
  EXPECT_TRUE(fs::exists(team_ + "/projects/project.vorn-project.md"));
  ASSERT_TRUE(write_team_project_file(team_, "日本", "Ann", 3, "new\n"));
  EXPECT_FALSE(fs::exists(team_ + "/projects/project.vorn-project.md"));
  EXPECT_EQ(list_team_projects(team_, "ann").size(), 2u);
}

TEST_F(SharedFiles, ASubfolderThatIsALinkIsNeverUsed) {
  // A teammate's sync could bring a link in place of the subfolder.
  std::string outside = home_.at("outside");
  fs::create_directories(outside);
  home_.write("outside/secret.vorn-project.md", "---\nproject: Secret\n---\n\nsecret");
  home_.write("outside/ann--x--00000000.md", "secret");
  fs::create_directory_symlink(outside, team_ + "/projects");
  fs::create_directory_symlink(outside, team_ + "/handovers");

  EXPECT_EQ(write_team_project_file(team_, "My Shop", "Ann", 5, "m"), std::nullopt);
  EXPECT_EQ(write_team_handover_file(team_, "Ann", "t", "s", "i", 5, "h"), std::nullopt);
  EXPECT_TRUE(list_team_projects(team_, "ann").empty());
  EXPECT_TRUE(list_team_handovers(team_, "ann").empty());
  EXPECT_EQ(
      read_team_shared_body(team_, kTeamProjectsFolder, team_ + "/projects/secret.vorn-project.md"),
      std::nullopt);
  EXPECT_EQ(read_team_shared_body(team_, kTeamProjectsFolder, outside + "/secret.vorn-project.md"),
            std::nullopt);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(outside)) left.push_back(e.path().filename());
  EXPECT_EQ(left.size(), 2u);
}

TEST_F(SharedFiles, ListingsAreNewestFirstAndKeepTheSixtyNewest) {
  for (int i = 0; i < 65; i++) {
    std::string n = std::to_string(i);
    std::string p = home_.write("Dropbox/vorn-team-k7m2pq/projects/p" + n + ".vorn-project.md",
                                "---\nproject: P " + n + "\nfrom: Ann\n---\n\nm");
    touch(p, 1'700'000'000'000 + i * 1000);
  }
  // Not listed: other names, a leftover temporary file, a folder, a FIFO.
  home_.write("Dropbox/vorn-team-k7m2pq/projects/.p1.vorn-project.md.1a2b.tmp", "half");
  home_.write("Dropbox/vorn-team-k7m2pq/projects/notes.txt", "x");
  fs::create_directories(team_ + "/projects/dir.vorn-project.md");
  ASSERT_EQ(mkfifo((team_ + "/projects/fifo.vorn-project.md").c_str(), 0644), 0);

  std::vector<TeamProjectEntry> list = list_team_projects(team_, "ann");
  ASSERT_EQ(list.size(), kTeamListLimit);
  EXPECT_EQ(list.front().name, "P 64");
  EXPECT_EQ(list.front().when, 1'700'000'064'000);
  EXPECT_EQ(list.back().name, "P 5");
  EXPECT_TRUE(list.front().mine);
  EXPECT_FALSE(list_team_projects(team_, "bob").front().mine);

  std::string h1 = home_.write("Dropbox/vorn-team-k7m2pq/handovers/ann--a--00000001.md", "a");
  std::string h2 = home_.write("Dropbox/vorn-team-k7m2pq/handovers/bob--b--00000002.md", "b");
  home_.write("Dropbox/vorn-team-k7m2pq/handovers/.ann--a--00000001.md.77.tmp", "half");
  touch(h1, 2000);
  touch(h2, 3000);
  std::vector<TeamHandoverEntry> handovers = list_team_handovers(team_, "ann");
  ASSERT_EQ(handovers.size(), 2u);
  EXPECT_EQ(handovers[0].who, "bob");
  EXPECT_EQ(handovers[1].who, "ann");
  EXPECT_TRUE(handovers[1].mine);
  EXPECT_TRUE(list_team_handovers(home_.at("nowhere"), "ann").empty());
}

TEST_F(SharedFiles, ReadingBackStaysInsideTheSubfolder) {
  std::string handovers = team_ + "/handovers";
  std::string good = home_.write("Dropbox/vorn-team-k7m2pq/handovers/ann--a--00000001.md",
                                 "---\nfrom: Ann\n---\n\n\nthe handover\n");
  std::string nested = home_.write("Dropbox/vorn-team-k7m2pq/handovers/old/plain.txt", "no matter");
  home_.write("Dropbox/vorn-team-k7m2pq/house-rules.vorn-context.md", "# Rules\n- x\n");
  home_.write("secret.txt", "secret");
  home_.write("Dropbox/vorn-team-k7m2pq/handovers/broken.md", "---\nfrom: Ann\nno end");
  home_.write("Dropbox/vorn-team-k7m2pq/handovers/latin1.md", "caf\xe9");
  fs::create_symlink(home_.at("secret.txt"), handovers + "/link.md");
  fs::create_directory_symlink(home_.path(), handovers + "/up");
  ASSERT_EQ(mkfifo((handovers + "/fifo.md").c_str(), 0644), 0);
  // 50 MB, sparse: over the cap without filling the disk.
  int fd = open((handovers + "/huge.md").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 50 * 1000 * 1000), 0);
  close(fd);

  auto read = [&](const std::string& path) {
    return read_team_shared_body(team_, kTeamHandoversFolder, path);
  };
  EXPECT_EQ(read(good), "the handover\n");
  EXPECT_EQ(read(handovers + "//./ann--a--00000001.md"), "the handover\n");
  EXPECT_EQ(read(nested), "no matter");  // any file inside, whatever its name
  EXPECT_EQ(read(handovers + "/broken.md"), "---\nfrom: Ann\nno end");

  struct Bad {
    std::string path, why;
  } bad[] = {
      {"/etc/passwd", "outside"},
      {handovers + "/../house-rules.vorn-context.md", "the team folder, not its subfolder"},
      {handovers + "/../../../secret.txt", "climbs out"},
      {handovers + "/old/../../house-rules.vorn-context.md", "climbs out through a folder"},
      {"Dropbox/vorn-team-k7m2pq/handovers/ann--a--00000001.md", "relative"},
      {"ann--a--00000001.md", "a bare name"},
      {handovers + "/link.md", "a link to outside"},
      {handovers + "/up/secret.txt", "through a linked folder"},
      {handovers + "/fifo.md", "a FIFO (must not hang)"},
      {handovers + "/huge.md", "over the cap"},
      {handovers + "/latin1.md", "not UTF-8"},
      {handovers + "/missing.md", "missing"},
      {handovers, "the subfolder itself"},
      {handovers + "/old", "a folder"},
      {handovers + "/", "a trailing slash"},
      {"", "empty"},
  };
  for (const Bad& b : bad) EXPECT_EQ(read(b.path), std::nullopt) << b.why << ": " << b.path;
  // The other kind's subfolder is not this one.
  EXPECT_EQ(read_team_shared_body(team_, kTeamProjectsFolder, good), std::nullopt);
  // The team folder gone: nothing.
  EXPECT_EQ(read_team_shared_body(home_.at("gone"), kTeamHandoversFolder, good), std::nullopt);
}

}  // namespace
}  // namespace vorn
