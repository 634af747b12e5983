// The clock as a port, so that code which compares times or waits (status
// ages, day numbers, polling deadlines) can be run against a clock a test
// sets. The wall clock is Unix time (0 before 1970); the monotonic clock only
// measures intervals and does not run while the machine sleeps.
// Implementations must be thread-safe: one clock serves every worker.
#pragma once

#include <cstdint>

namespace vorn::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() = 0;
  virtual int64_t now_secs() = 0;
  virtual int64_t monotonic_ms() = 0;
  // Blocks the calling thread (the double advances its clocks instead).
  virtual void sleep_ms(int64_t ms) = 0;
};

// The system's clocks (CLOCK_REALTIME, CLOCK_MONOTONIC); one per process.
Clock& system_clock();

}  // namespace vorn::platform
