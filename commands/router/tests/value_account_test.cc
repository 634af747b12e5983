// The wording of wrongly typed arguments: numbers in the reader's shortest
// form and texts with its escapes, since these texts reach the front end.
#include "commands/router/value_account.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn::commands {
namespace {

TEST(ValueAccount, FloatsInShortestForm) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {1.5, "1.5"},
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {123.456, "123.456"},
      {1234567.0, "1234567.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},  // 2^64: past a count's range
      {0.30000000000000004, "0.30000000000000004"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const Case& c : cases) EXPECT_EQ(reader_float_text(c.value), c.want) << c.want;
}

TEST(ValueAccount, TextsQuotedWithTheReadersEscapes) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"yes", R"("yes")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\n\t\r", R"("\n\t\r")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // printable: as it is
      {"e\xcc\x81", R"("e\u{301}")"},      // combining acute accent
      {"a\xe2\x80\x8b"
       "b",
       R"("a\u{200b}b")"},                           // zero width space (format)
      {"\xc2\xa0", R"("\u{a0}")"},                   // no-break space (a separator)
      {"\xe2\x80\xa8", R"("\u{2028}")"},             // line separator
      {"\xee\x80\x80", R"("\u{e000}")"},             // private use
      {"\xf0\x9f\x99\x82", "\"\xf0\x9f\x99\x82\""},  // an emoji stays
  };
  for (const Case& c : cases) EXPECT_EQ(reader_quoted(c.text), c.want) << c.want;
  EXPECT_EQ(reader_quoted(std::string("a\0b", 3)), R"("a\0b")");
}

TEST(ValueAccount, ValuesNamedByKind) {
  struct Case {
    const char* json_text;
    const char* want;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.0", "floating point `1.0`"},
      {"1e3", "floating point `1000.0`"},
      {R"("yes")", R"(string "yes")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    std::optional<json> v = parse_json(c.json_text);
    ASSERT_TRUE(v) << c.json_text;
    EXPECT_EQ(describe_unexpected_value(*v), c.want) << c.json_text;
  }
}

}  // namespace
}  // namespace vorn::commands
