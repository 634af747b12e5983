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

// The latest time a conversation may carry: the last millisecond of the year
// 9999, which every page can show as a date (JavaScript's dates end in the
// year 275760; four-digit years end here).
inline constexpr int64_t kLatestKnownMs = 253402300799999;

// A time read from another program's file, kept when it lies after 1970 and
// no later than kLatestKnownMs; anything else (a date in seconds written as
// milliseconds, 1e300 seconds, a year before 1970) is 0, "not known", as a
// time that could not be read at all.
int64_t known_time_ms(int64_t ms);

}  // namespace vorn
