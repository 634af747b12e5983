// A clock for tests: the wall and monotonic times stand still until set or
// advanced, and sleeping advances both at once instead of waiting, so a
// polling loop runs through its whole deadline immediately. Records how long
// each sleep asked for. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/system/clock.h"

namespace vorn::platform {

class ManualClock : public Clock {
 public:
  // Starts at the given wall time (Unix milliseconds) and monotonic 0.
  explicit ManualClock(int64_t wall_ms = 1'700'000'000'000) : wall_ms_(wall_ms) {}

  void set_wall_ms(int64_t ms);
  void set_wall_secs(int64_t secs) { set_wall_ms(secs * 1000); }
  void advance_ms(int64_t ms);
  std::vector<int64_t> sleeps() const;

  int64_t now_ms() override;
  int64_t now_secs() override;
  int64_t monotonic_ms() override;
  void sleep_ms(int64_t ms) override;

 private:
  mutable std::mutex mu_;
  int64_t wall_ms_;
  int64_t monotonic_ms_ = 0;
  std::vector<int64_t> sleeps_;
};

}  // namespace vorn::platform
