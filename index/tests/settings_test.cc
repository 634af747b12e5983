#include "index/settings.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(Settings, SetGetDelete) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(settings_get(*db, "team.name"), std::nullopt);
  EXPECT_TRUE(settings_set(*db, "team.name", "one"));
  EXPECT_TRUE(settings_set(*db, "team.name", "two"));
  EXPECT_EQ(settings_get(*db, "team.name"), "two");
  EXPECT_EQ(settings_get(*db, "TEAM.NAME"), std::nullopt);
  Stmt st = db->prepare("SELECT COUNT(*) FROM settings");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 1);
  settings_delete(*db, "team.name");
  settings_delete(*db, "team.name");
  EXPECT_EQ(settings_get(*db, "team.name"), std::nullopt);
}

TEST(Settings, BriefEnabledTable) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_TRUE(brief_enabled(*db));
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"", false}, {" 1", false}};
  for (const Case& c : cases) {
    settings_set(*db, "ambient_brief", c.value);
    EXPECT_EQ(brief_enabled(*db), c.on) << c.value;
  }
}

TEST(Settings, ShareKeysKeepThePath) {
  auto [id, secret] = share_keys("/home/me/My Project/");
  EXPECT_EQ(id, "share.id./home/me/My Project/");
  EXPECT_EQ(secret, "share.secret./home/me/My Project/");
}

TEST(Settings, FailuresAreValues) {
  Db closed;
  EXPECT_EQ(settings_get(closed, "k"), std::nullopt);
  EXPECT_FALSE(settings_set(closed, "k", "v"));
  settings_delete(closed, "k");
  EXPECT_TRUE(brief_enabled(closed));
}

}  // namespace
}  // namespace vorn
