/*
 * Checks that write_new_file puts text under a name nobody holds in a folder: the plain name
 * first, then numbered names from (2) up, and after (999) a name made of digits from the clock. It
 * never overwrites an existing file or writes through a link, and it gives none when the folder is
 * missing or cannot be written.
 */
#include "base/files/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(WriteNewFile, NeverReplacesAnExistingFile) {
  testing::TempHome home;
  std::string dir = home.at("Downloads");
  home.write("Downloads/Plan.md", "mine");
  home.write("Downloads/Plan (2).md", "mine too");
  // Plan.md and Plan (2).md are taken, so the first free number is 3; the next call finds (3)
  // taken as well and gets 4.
  EXPECT_EQ(write_new_file(dir, "Plan", ".md", "new"), dir + "/Plan (3).md");
  EXPECT_EQ(write_new_file(dir, "Plan", ".md", "newer"), dir + "/Plan (4).md");
  EXPECT_EQ(testing::read_file(dir + "/Plan.md"), "mine");
  EXPECT_EQ(testing::read_file(dir + "/Plan (2).md"), "mine too");
  EXPECT_EQ(testing::read_file(dir + "/Plan (3).md"), "new");
  // Even empty text makes a file, and it is made with owner-only mode 0600.
  EXPECT_EQ(write_new_file(dir, "Other", ".md", ""), dir + "/Other.md");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/Other.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteNewFile, LinkAtTheNameIsNotFollowed) {
  testing::TempHome home;
  std::string dir = home.at("Downloads");
  std::string target = home.write("elsewhere/precious", "keep");
  std::filesystem::create_directories(dir);
  // A link holds its name even when it leads nowhere: the file is not written through either link,
  // so the target keeps its text and the dangling link's target is never created.
  ASSERT_EQ(symlink(target.c_str(), (dir + "/Plan.md").c_str()), 0);
  ASSERT_EQ(symlink(home.at("nowhere").c_str(), (dir + "/Plan (2).md").c_str()), 0);
  EXPECT_EQ(write_new_file(dir, "Plan", ".md", "new"), dir + "/Plan (3).md");
  EXPECT_EQ(testing::read_file(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(home.at("nowhere")));
}

TEST(WriteNewFile, AfterNineHundredNinetyNineTheClockNamesIt) {
  testing::TempHome home;
  std::string dir = home.at("d");
  home.write("d/x.md", "");
  for (int n = 2; n <= 999; ++n) home.write("d/x (" + std::to_string(n) + ").md", "");
  std::optional<std::string> path = write_new_file(dir, "x", ".md", "late");
  ASSERT_TRUE(path);
  std::string name = path->substr(dir.size() + 1);
  ASSERT_TRUE(name.starts_with("x (") && name.ends_with(").md")) << name;
  // The digits between "x (" and ").md": three characters are cut from the front and four from the
  // back.
  std::string stamp = name.substr(3, name.size() - 7);
  EXPECT_GE(stamp.size(), 13u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  EXPECT_EQ(testing::read_file(*path), "late");
}

TEST(WriteNewFile, MissingOrUnwritableFolderGivesNone) {
  testing::TempHome home;
  EXPECT_EQ(write_new_file(home.at("no-such-folder"), "x", ".md", "t"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home.at("no-such-folder")));
  // Root writes despite the folder's mode, so the read-only case runs only for other users.
  if (geteuid() != 0) {
    std::string dir = home.at("ro");
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0500);
    EXPECT_EQ(write_new_file(dir, "x", ".md", "t"), std::nullopt);
  }
}

}  // namespace
}  // namespace vorn
