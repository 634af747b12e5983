#include "shell/web_bridge/website_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/folders.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct Places {
  testing::TempHome home;
  std::string folder = home.at(".local/share/app.vorn.desktop/app-web");
  std::string old_data = home.at(".local/share/vorn");
  std::string old_cache = home.at(".cache/vorn");
};

TEST(WebsiteData, MadePrivateWhereThereWasNothing) {
  Places p;
  std::optional<WebsiteDataFolders> made = prepare_website_data(p.folder, p.old_data, p.old_cache);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->data, p.folder);
  EXPECT_EQ(made->cache, p.folder + "/cache");
  EXPECT_EQ(mode_of(made->data), 0700u);
  EXPECT_EQ(mode_of(made->cache), 0700u);
  EXPECT_FALSE(is_folder(p.old_data));
  EXPECT_FALSE(is_folder(p.old_cache));
}

TEST(WebsiteData, AFolderOthersCouldOpenIsClosed) {
  Places p;
  ASSERT_TRUE(make_dirs(p.folder + "/cache", 0755));
  chmod(p.folder.c_str(), 0755);
  ASSERT_TRUE(prepare_website_data(p.folder, std::nullopt, std::nullopt));
  EXPECT_EQ(mode_of(p.folder), 0700u);
  EXPECT_EQ(mode_of(p.folder + "/cache"), 0700u);
}

TEST(WebsiteData, AnEarlierBuildsFoldersMoveInWithWhatTheyHold) {
  Places p;
  std::string storage = p.home.write(".local/share/vorn/localstorage/vorn-app_localhost_0.localstorage", "kept");
  p.home.write(".cache/vorn/WebKitCache/Version 16/salt", "cached");
  chmod(p.old_data.c_str(), 0755);
  chmod(storage.c_str(), 0644);
  ASSERT_TRUE(prepare_website_data(p.folder, p.old_data, p.old_cache));
  EXPECT_EQ(testing::read_file(p.folder + "/localstorage/vorn-app_localhost_0.localstorage"), "kept");
  EXPECT_EQ(testing::read_file(p.folder + "/cache/WebKitCache/Version 16/salt"), "cached");
  EXPECT_FALSE(is_folder(p.old_data));
  EXPECT_FALSE(is_folder(p.old_cache));
  EXPECT_EQ(mode_of(p.folder), 0700u);
  EXPECT_EQ(mode_of(p.folder + "/cache"), 0700u);
}

TEST(WebsiteData, OldFoldersBesideNewOnesAreClosedNotMerged) {
  Places p;
  p.home.write(".local/share/app.vorn.desktop/app-web/localstorage/new", "new");
  p.home.write(".local/share/vorn/localstorage/old", "old");
  p.home.write(".cache/vorn/old", "old");
  p.home.write(".local/share/app.vorn.desktop/app-web/cache/new", "new");
  chmod(p.old_data.c_str(), 0755);
  chmod(p.old_cache.c_str(), 0755);
  ASSERT_TRUE(prepare_website_data(p.folder, p.old_data, p.old_cache));
  EXPECT_EQ(testing::read_file(p.folder + "/localstorage/new"), "new");
  EXPECT_FALSE(is_regular_file(p.folder + "/localstorage/old"));
  EXPECT_EQ(testing::read_file(p.old_data + "/localstorage/old"), "old");
  EXPECT_EQ(mode_of(p.old_data), 0700u);
  EXPECT_EQ(mode_of(p.old_cache), 0700u);
}

TEST(WebsiteData, ALinkNamedLikeTheOldFolderIsLeftAlone) {
  Places p;
  std::string elsewhere = p.home.at("someone-elses");
  ASSERT_TRUE(make_dirs(elsewhere, 0755));
  ASSERT_TRUE(make_dirs(p.home.at(".local/share"), 0755));
  ASSERT_EQ(symlink(elsewhere.c_str(), p.old_data.c_str()), 0);
  ASSERT_TRUE(prepare_website_data(p.folder, p.old_data, std::nullopt));
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  EXPECT_EQ(mode_of(p.folder), 0700u);
  struct stat st {};
  EXPECT_EQ(lstat(p.old_data.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(WebsiteData, NoneWhenTheFolderCannotBeMade) {
  Places p;
  p.home.write(".local/share/app.vorn.desktop", "a file where the data folder should be");
  EXPECT_FALSE(prepare_website_data(p.folder, p.old_data, p.old_cache));
}

TEST(WebsiteData, TheEnginesDefaultsAreNamedAfterTheProgram) {
  Places p;
  EXPECT_EQ(engine_default_data("vorn"), p.old_data);
  EXPECT_EQ(engine_default_cache("vorn"), p.old_cache);
  EXPECT_EQ(engine_default_data(""), std::nullopt);
}

}  // namespace
}  // namespace vorn::shell
