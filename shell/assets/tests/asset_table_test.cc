/*
 * Checks AssetTable's lookup order (an exact path, then the page's routes mapped to /index.html,
 * then nothing), the media type media_type_for picks from an extension, and that builtin_assets()
 * carries the page with only rooted, non-empty entries.
 */
#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

TEST(AssetTable, ExactKeysThenThePageRoutesThenNothing) {
  AssetTable table({{"/index.html", "<html>"}, {"/assets/main-AB12.js", "js"}, {"/home", "a file named home"}});
  EXPECT_EQ(table.lookup("/assets/main-AB12.js")->bytes, "js");
  // An exact key wins over the route fallback.
  EXPECT_EQ(table.lookup("/home")->bytes, "a file named home");
  // Each route here, /index.html included, yields the /index.html entry.
  for (const char* route : {"/", "/pill", "/welcome", "/intro", "/backdrop", "/desktop-signin", "/index.html"}) {
    ASSERT_NE(table.lookup(route), nullptr) << route;
    EXPECT_EQ(table.lookup(route)->path, "/index.html") << route;
  }
  // Matching is exact: a trailing slash, another letter case, the empty path and an unresolved
  // parent step all miss.
  for (const char* other : {"/signin", "/pill/", "/assets/missing.js", "/HOME", "", "/../index.html"}) {
    EXPECT_EQ(table.lookup(other), nullptr) << other;
  }
}

TEST(AssetTable, MediaTypesByExtension) {
  EXPECT_EQ(media_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(media_type_for("/assets/Pill-X1.js"), "text/javascript; charset=utf-8");
  // An upper-case extension still maps to CSS, so extensions are compared regardless of case.
  EXPECT_EQ(media_type_for("/assets/index-X.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(media_type_for("/fonts/geist-sans.woff2"), "font/woff2");
  EXPECT_EQ(media_type_for("/icons/icon.svg"), "image/svg+xml");
  EXPECT_EQ(media_type_for("/extension/sources.json"), "application/json");
  EXPECT_EQ(media_type_for("/no-extension"), "application/octet-stream");
  // The extension comes from the last segment only, so a dot in a folder name gives no type.
  EXPECT_EQ(media_type_for("/dir.js/file"), "application/octet-stream");
}

TEST(AssetTable, TheCarriedTableHasTheSinglePage) {
  const AssetTable& table = builtin_assets();
  ASSERT_NE(table.lookup("/index.html"), nullptr);
  EXPECT_NE(table.lookup("/index.html")->bytes.find("<html"), std::string_view::npos);
  ASSERT_NE(table.lookup("/pill"), nullptr);
  for (const Asset& a : table.assets()) {
    EXPECT_EQ(a.path.front(), '/') << a.path;
    EXPECT_FALSE(a.bytes.empty()) << a.path;
  }
}

}  // namespace
}  // namespace vorn::shell
