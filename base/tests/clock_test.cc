/*
 * Tests the clock helpers: times before the epoch read as zero, and known_time_ms keeps a value
 * only from just above zero up to kLatestKnownMs, giving zero otherwise.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Clock, BeforeEpochIsZero) {
  EXPECT_EQ(timespec_to_ms({-5, 0}), 0);
  EXPECT_EQ(timespec_to_secs({-1, 999999999}), 0);
  // One second plus 999999999 nanoseconds gives 1000 + 999 = 1999, so nanoseconds are cut to whole
  // milliseconds, not rounded up.
  EXPECT_EQ(timespec_to_ms({1, 999999999}), 1999);
  EXPECT_GT(now_ms(), 1700000000000);
  EXPECT_EQ(now_secs(), now_ms() / 1000);
}

TEST(Clock, KnownTimesLieBetween1970AndTheYear10000) {
  struct Case {
    int64_t ms;
    int64_t kept;
  } cases[] = {
      {1714566896000, 1714566896000},
      {kLatestKnownMs, kLatestKnownMs},
      {kLatestKnownMs + 1, 0},
      {10000000000000000, 0},  // 1e13 seconds taken as milliseconds times 1000
      {INT64_MAX, 0},
      {0, 0},
      {-1, 0},
      {INT64_MIN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(known_time_ms(c.ms), c.kept) << c.ms;
}

}  // namespace
}  // namespace vorn
