/*
 * Keeps the test clock's wall time, monotonic time and sleep record under one mutex. advance_ms()
 * and sleep_ms() move both clocks, while set_wall_ms() moves the wall alone.
 */
#include "platform/system/fake_clock.h"

namespace vorn::platform {

void ManualClock::set_wall_ms(int64_t ms) {
  std::lock_guard lock(mu_);
  wall_ms_ = ms;
}

void ManualClock::advance_ms(int64_t ms) {
  std::lock_guard lock(mu_);
  wall_ms_ += ms;
  monotonic_ms_ += ms;
}

std::vector<int64_t> ManualClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

int64_t ManualClock::now_ms() {
  std::lock_guard lock(mu_);
  // A negative wall time reads as 0, matching the port's rule of 0 before 1970.
  return wall_ms_ < 0 ? 0 : wall_ms_;
}

int64_t ManualClock::now_secs() { return now_ms() / 1000; }

int64_t ManualClock::monotonic_ms() {
  std::lock_guard lock(mu_);
  return monotonic_ms_;
}

void ManualClock::sleep_ms(int64_t ms) {
  std::lock_guard lock(mu_);
  // Every request is recorded, but only a positive one advances the clocks.
  sleeps_.push_back(ms);
  if (ms > 0) {
    wall_ms_ += ms;
    monotonic_ms_ += ms;
  }
}

}  // namespace vorn::platform
