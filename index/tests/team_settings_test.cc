/*
 * Tests the display name and the team folder, both read from settings with defaults, in a form
 * that takes a connection and one that opens its own index.
 */
#include "index/team_settings.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/settings.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(TeamSettings, DisplayName) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  // With no name stored the default is "Me"; surrounding whitespace, including a no-break space,
  // is trimmed, and a name that trims to nothing falls back to the default.
  EXPECT_EQ(display_name(*db), "Me");
  struct Row {
    const char* stored;
    const char* shown;
  };
  for (Row r :
       {Row{"  Ana Lima \n", "Ana Lima"}, Row{" \u00a0\t", "Me"}, Row{"", "Me"}, Row{"Bo", "Bo"}}) {
    ASSERT_TRUE(settings_set(*db, "team.name", r.stored));
    EXPECT_EQ(display_name(*db), r.shown) << r.stored;
  }
  EXPECT_EQ(display_name(), "Bo");  // on a connection of its own
}

TEST(TeamSettings, TeamFolderMustExist) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(team_folder(*db), std::nullopt);
  // The folder is returned only when the stored path is an existing directory: a missing path and
  // a plain file both give nothing.
  ASSERT_TRUE(settings_set(*db, "team.folder", home.at("gone")));
  EXPECT_EQ(team_folder(*db), std::nullopt);
  std::string file = home.write("plain-file", "x");
  ASSERT_TRUE(settings_set(*db, "team.folder", file));
  EXPECT_EQ(team_folder(*db), std::nullopt);
  // Writing a file inside it creates the folder, which then exists and is returned.
  home.write("Drive/k7m2pq/keep", "");
  ASSERT_TRUE(settings_set(*db, "team.folder", home.at("Drive/k7m2pq")));
  EXPECT_EQ(team_folder(*db), home.at("Drive/k7m2pq"));
  EXPECT_EQ(team_folder(), home.at("Drive/k7m2pq"));
}

TEST(TeamSettings, NoIndexGivesDefaults) {
  testing::TempHome home;
  // A data folder that is a file: the index cannot be opened.
  home.write(".local/share/app.vorn.desktop", "not a folder");
  // When the index cannot be opened, both connection-free forms still return their defaults
  // instead of failing.
  EXPECT_EQ(display_name(), "Me");
  EXPECT_EQ(team_folder(), std::nullopt);
}

}  // namespace
}  // namespace vorn
