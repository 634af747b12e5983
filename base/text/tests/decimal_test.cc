#include "base/text/decimal.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(Decimal, SignedTable) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"1700000000", 1700000000},
      {"+1700000000", 1700000000},
      {"-60", -60},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},   // one past the top
      {"-9223372036854775809", std::nullopt},  // one past the bottom
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 12", std::nullopt},  // strtoll would skip the blank
      {"12 ", std::nullopt},
      {"12abc", std::nullopt},  // strtoll would stop at the letter
      {"1e9", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
      {"1\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_i64(c.text), c.want) << '"' << c.text << '"';
}

TEST(Decimal, UnsignedTable) {
  struct Case {
    const char* text;
    std::optional<uint64_t> want;
  } cases[] = {
      {"20005", 20005},
      {"+19997", 19997},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-0", std::nullopt},
      {"-3", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"day", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_u64(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vorn
