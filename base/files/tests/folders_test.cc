/*
 * Checks how the folder functions build paths from HOME, USERPROFILE and the XDG variables,
 * starting from the home that TempHome sets up.
 */
#include "base/files/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(Folders, HomeRules) {
  testing::TempHome home;
  EXPECT_EQ(home_dir(), home.path());
  EXPECT_EQ(app_support_dir(), home.path() + "/.config");
  EXPECT_EQ(data_dir(), home.path() + "/.local/share/app.vorn.desktop");
  EXPECT_EQ(cache_home_dir(), home.path() + "/.cache");

  setenv("XDG_CACHE_HOME", "/elsewhere/cache", 1);
  EXPECT_EQ(cache_home_dir(), "/elsewhere/cache");
  setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  // A relative XDG_DATA_HOME is not used, so data_dir still lies under the home, while the
  // absolute XDG_CACHE_HOME and XDG_CONFIG_HOME replace their defaults.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(app_support_dir(), "/elsewhere/config");
  EXPECT_EQ(data_dir(), home.path() + "/.local/share/app.vorn.desktop");

  setenv("HOME", "", 1);
  setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(home_dir(), std::nullopt);  // empty HOME does not fall back

  // With HOME unset, USERPROFILE gives the home; with neither, there is no home and so no data
  // folder.
  unsetenv("HOME");
  EXPECT_EQ(home_dir(), "/profile");
  unsetenv("USERPROFILE");
  EXPECT_EQ(home_dir(), std::nullopt);
  EXPECT_EQ(data_dir(), std::nullopt);
}

}  // namespace
}  // namespace vorn
