/*
 * Exercises the settings store kept in the index: keys that match exactly and are overwritten in
 * place, the ambient brief switch and its default, the share key names built from a path, and what
 * every call returns on a database that is not open. Each database test opens a fresh index under
 * a temporary home, so no stored value carries from one test to the next.
 */
#include "index/settings.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/usage_counts.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(Settings, SetGetDelete) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(settings_get(*db, "team.name"), std::nullopt);
  // Setting the same key twice must succeed both times and replace the value; the COUNT check
  // below shows one row is left, not two.
  EXPECT_TRUE(settings_set(*db, "team.name", "one"));
  EXPECT_TRUE(settings_set(*db, "team.name", "two"));
  EXPECT_EQ(settings_get(*db, "team.name"), "two");
  // Keys are compared exactly, so the upper-case spelling of a stored key finds nothing.
  EXPECT_EQ(settings_get(*db, "TEAM.NAME"), std::nullopt);
  Stmt st = db->prepare("SELECT COUNT(*) FROM settings");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 1);
  settings_delete(*db, "team.name");
  // A second delete of a key that is already gone must be harmless; the call returns nothing to
  // check.
  settings_delete(*db, "team.name");
  EXPECT_EQ(settings_get(*db, "team.name"), std::nullopt);
}

TEST(Settings, BriefEnabledTable) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  // With no ambient_brief row stored, brief counts as on.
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
  // The path goes into both key names unchanged, with its spaces and trailing slash kept.
  auto [id, secret] = share_keys("/home/me/My Project/");
  EXPECT_EQ(id, "share.id./home/me/My Project/");
  EXPECT_EQ(secret, "share.secret./home/me/My Project/");
}

TEST(Settings, FailuresAreValues) {
  // A default-constructed Db is not open; each call must still return its fallback (nothing,
  // false, brief on) rather than fail.
  Db closed;
  EXPECT_EQ(settings_get(closed, "k"), std::nullopt);
  EXPECT_FALSE(settings_set(closed, "k", "v"));
  settings_delete(closed, "k");
  EXPECT_TRUE(brief_enabled(closed));
}

// Counting is on only for exactly "yes": the switch writes that word, and any
// other value (a capital, the other switches' "1") leaves it off.
TEST(Settings, CountingNeedsExactlyYes) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  auto counted_after = [&](const char* value) {
    // Each case starts from an empty counted table, so the row count afterwards reflects only this
    // one event.
    ASSERT_TRUE(db->exec("DELETE FROM counted"));
    // A null value deletes the setting instead of storing text, which covers the absent key.
    if (value) settings_set(*db, "telemetry.enabled", value);
    else settings_delete(*db, "telemetry.enabled");
    count_event(*db, UsageEvent::memory_taken(/*by_assistant=*/true));
  };
  struct Case {
    const char* value;
    int64_t rows;
  } cases[] = {{"yes", 1}, {"Yes", 0}, {"YES", 0}, {"1", 0}, {"no", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    counted_after(c.value);
    Stmt st = db->prepare("SELECT COUNT(*) FROM counted");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.int64(0), c.rows) << (c.value ? c.value : "(absent)");
  }
}

}  // namespace
}  // namespace vorn
