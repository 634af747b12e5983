// Resting: a minute without any key, button or pointer movement, and awake
// again at the first one.
#include "shell/keys/input_rest.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorn::shell {
namespace {

TEST(RestDecision, AMinuteUntouchedRestsAndAnyInputWakes) {
  struct Case {
    int64_t idle_ms;
    std::optional<bool> change;
  };
  RestDecision decision;
  // Idle times as the X server reports them every two seconds.
  const std::vector<Case> cases = {
      {0, std::nullopt},          // everyone starts awake: nothing to say
      {30'000, std::nullopt},
      {59'999, std::nullopt},
      {60'000, true},             // a minute untouched
      {62'000, std::nullopt},     // said once: a page that starts listening
      {119'999, std::nullopt},    // later hears it from the bridge, which
      {120'001, std::nullopt},    // keeps it as a state
      {122'000, std::nullopt},
      {600'000, std::nullopt},
      {602'000, std::nullopt},
      {1'500, false},             // someone moved the pointer
      {3'500, std::nullopt},
      {60'500, true},
      {61'000, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decision.idle_for(c.idle_ms), c.change) << "idle " << c.idle_ms << " ms";
    EXPECT_EQ(decision.resting(), c.idle_ms >= kRestAfter.count()) << "idle " << c.idle_ms << " ms";
  }
}

}  // namespace
}  // namespace vorn::shell
