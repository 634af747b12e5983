#include "platform/system/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "base/clock.h"

namespace vorn::platform {

namespace {

class SystemClock : public Clock {
 public:
  int64_t now_ms() override { return vorn::now_ms(); }
  int64_t now_secs() override { return vorn::now_secs(); }
  int64_t monotonic_ms() override {
    // CLOCK_MONOTONIC stands still while the machine is suspended, as a
    // polling deadline should.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  void sleep_ms(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vorn::platform
