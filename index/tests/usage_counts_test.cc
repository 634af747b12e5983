// The closed set of usage events: every kind maps to its fixed name, detail
// and count; a setup step outside the seven names makes no event at all; what
// is stored is the table's own literal, never the caller's text.
#include "index/usage_counts.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/settings.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Negative counts clamp to 0, events without a count carry 0, and handed_over and memory_taken
// take their detail from the boolean they are given.
TEST(UsageEvent, EachKindHasItsFixedNameDetailAndCount) {
  struct Case {
    UsageEvent event;
    const char* name;
    const char* detail;
    int64_t count;
  } cases[] = {
      {UsageEvent::opened(), "opened", "", 0},
      {*UsageEvent::setup("browse"), "setup", "browse", 0},
      {UsageEvent::ready(), "ready", "", 0},
      {UsageEvent::handed_over(true), "handed_over", "file", 0},
      {UsageEvent::handed_over(false), "handed_over", "clipboard", 0},
      {UsageEvent::memory_taken(true), "memory_taken", "assistant", 0},
      {UsageEvent::memory_taken(false), "memory_taken", "person", 0},
      {UsageEvent::connected(), "connected", "", 0},
      {UsageEvent::indexed(1234), "indexed", "", 1234},
      {UsageEvent::indexed(-5), "indexed", "", 0},
      {UsageEvent::assistant_stopped(47), "assistant_stopped", "", 47},
      {UsageEvent::assistant_stopped(-1), "assistant_stopped", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.event.name(), c.name);
    EXPECT_EQ(c.event.detail(), c.detail) << c.name;
    EXPECT_EQ(c.event.count(), c.count) << c.name;
  }
}

TEST(UsageEvent, SetupTakesOnlyTheSevenStepNamesExactly) {
  // Each step is passed as a fresh std::string, so the pointer check below can show the detail is
  // not a view into the argument.
  for (std::string_view step : kSetupSteps) {
    std::string copy(step);  // the caller's own buffer
    std::optional<UsageEvent> event = UsageEvent::setup(copy);
    ASSERT_TRUE(event) << step;
    EXPECT_EQ(event->detail(), step);
    // The detail is the table's literal, not a view of the caller's text.
    EXPECT_NE(static_cast<const void*>(event->detail().data()),
              static_cast<const void*>(copy.data()));
  }
  // A change of case, surrounding spaces, a trailing newline, empty text and arbitrary chat text
  // are all rejected, so no caller text can become a stored detail.
  for (const char* other : {"Browse", "browse ", " browse", "", "signin\n", "the text of a chat"})
    EXPECT_FALSE(UsageEvent::setup(other)) << '"' << other << '"';
}

TEST(UsageEvent, DescriptionsListEveryKindInOrder) {
  std::vector<std::string_view> names;
  // usage_event_kinds must list all eight kinds in this fixed order, each with a non-empty
  // description.
  for (const UsageEventKind& k : usage_event_kinds()) {
    names.push_back(k.name);
    EXPECT_FALSE(k.description.empty()) << k.name;
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"opened", "setup", "ready", "handed_over",
                                                  "memory_taken", "connected", "indexed",
                                                  "assistant_stopped"}));
}

TEST(UsageCounts, RowsOnlyWhileOnAndNeverNullDetail) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  // telemetry.enabled is unset at first, so counting is off and no row is written.
  count_event(*db, UsageEvent::ready());  // off: nothing
  ASSERT_TRUE(settings_set(*db, "telemetry.enabled", "yes"));
  count_event(*db, UsageEvent::ready());
  count_event(*db, UsageEvent::indexed(12));
  // Rows are read in id order, so they come back in the order they were counted.
  Stmt st = db->prepare("SELECT name, detail, typeof(detail), count FROM counted ORDER BY id");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "ready");
  EXPECT_EQ(st.text(1), "");
  // typeof(detail) being text shows that an event without a detail stores an empty string, not
  // NULL.
  EXPECT_EQ(st.text(2), "text");
  EXPECT_EQ(st.int64(3), 0);
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "indexed");
  EXPECT_EQ(st.int64(3), 12);
  EXPECT_FALSE(st.next());

  // Clearing must report success and leave the counted table empty.
  EXPECT_TRUE(clear_counted_events(*db));
  Stmt left = db->prepare("SELECT COUNT(*) FROM counted");
  ASSERT_TRUE(left.next());
  EXPECT_EQ(left.int64(0), 0);
}

}  // namespace
}  // namespace vorn
