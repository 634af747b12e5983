// Wall-clock helpers. Every timestamp column of the index is Unix milliseconds;
// the once-a-day markers in settings are day numbers (now_secs() / 86400).
// Thread-safe.
#pragma once

#include <cstdint>
#include <ctime>

namespace vorn {

// Unix milliseconds, truncated; 0 when the clock is before 1970.
int64_t now_ms();
// Whole Unix seconds; 0 when the clock is before 1970.
int64_t now_secs();
// The same conversions for a given time, so the pre-1970 rule can be tested.
int64_t timespec_to_ms(const struct timespec& ts);
int64_t timespec_to_secs(const struct timespec& ts);

}  // namespace vorn
