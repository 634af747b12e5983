/*
 * Converts the realtime clock, or a given timespec, to Unix milliseconds or seconds, and gives 0
 * for any time before 1970.
 */
#include "base/clock.h"

namespace vorn {

int64_t timespec_to_ms(const struct timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t timespec_to_secs(const struct timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

// The upper bound is inclusive, so kLatestKnownMs itself is kept and one more gives 0, as do 0 and
// negative values.
int64_t known_time_ms(int64_t ms) { return ms > 0 && ms <= kLatestKnownMs ? ms : 0; }

int64_t now_ms() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return timespec_to_ms(ts);
}

int64_t now_secs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return timespec_to_secs(ts);
}

}  // namespace vorn
