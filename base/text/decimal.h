// Strict readers for decimal numbers that other programs (or earlier
// versions) stored as text: an optional sign and one or more ASCII digits,
// nothing else. Blanks, exponents, fractions, a lone sign and values outside
// the 64-bit range are not numbers. (std::stoll and strtoll skip leading
// blanks and stop at the first stray character, so they would read " 12" or
// "12abc" as 12.) Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn {

// "+" or "-" (optional), then ASCII digits; within the int64_t range.
std::optional<int64_t> parse_decimal_i64(std::string_view text);

// "+" (optional), then ASCII digits; within the uint64_t range. "-0" is not one.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace vorn
