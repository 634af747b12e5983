#include "base/clock.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Clock, BeforeEpochIsZero) {
  EXPECT_EQ(timespec_to_ms({-5, 0}), 0);
  EXPECT_EQ(timespec_to_secs({-1, 999999999}), 0);
  EXPECT_EQ(timespec_to_ms({1, 999999999}), 1999);
  EXPECT_GT(now_ms(), 1700000000000);
  EXPECT_EQ(now_secs(), now_ms() / 1000);
}

}  // namespace
}  // namespace vorn
