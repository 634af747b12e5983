#include "base/json/json_util.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json_record.h"

namespace vorn {
namespace {

TEST(Json, ParseWithoutExceptions) {
  EXPECT_TRUE(parse_json(R"({"a":[1,2,{"b":"c"}]})"));
  EXPECT_FALSE(parse_json("{"));
  EXPECT_FALSE(parse_json("\"\xff\""));
  EXPECT_FALSE(parse_json(""));
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_json(deep + std::string(100000, ']')));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_FALSE(
      parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  // Brackets in strings, escaped quotes included, are text.
  EXPECT_TRUE(parse_json("[\"\\\"" + std::string(1000, '[') + "\"]"));
  json v = *parse_json(R"({"s":"x","n":3,"f":2.5,"b":true,"big":18446744073709551615})");
  EXPECT_EQ(json_string(v, "s"), "x");
  EXPECT_EQ(json_string(v, "n"), std::nullopt);
  EXPECT_EQ(json_int(v, "n"), 3);
  EXPECT_EQ(json_int(v, "f"), 2);
  EXPECT_EQ(json_int(v, "big"), std::nullopt);
  EXPECT_EQ(json_bool(v, "b"), true);
  EXPECT_EQ(json_string(json::array(), "s"), std::nullopt);
  EXPECT_EQ(json_dump(json("bad\xff")), "\"bad\xef\xbf\xbd\"");
}

// The library takes a NUL byte for the end of its input: read that way,
// `{"numStartups":3}\n\0{"projects":…}` was the first object alone, and a
// configuration file rewritten from it lost everything after the NUL. JSON
// has no place for one outside a string (inside one it must be escaped).
TEST(Json, ANulByteIsRefusedWhereverItStands) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "{\"numStartups\":3}\n\0{\"projects\":{}}"s,
      "[1]\0junk"s,
      "{\"a\":1}\0"s,
      "\0"s,
      "\0{\"a\":1}"s,
      "{\"a\":1\0}"s,
      "\"x\0\""s,
      "[1,\0 2]"s,
      "5\0"s,
  };
  constexpr std::string_view kMembers[] = {"a"};
  for (const std::string& text : texts) {
    EXPECT_FALSE(parse_json(text)) << ::testing::PrintToString(text);
    EXPECT_FALSE(parse_json_record(text, kMembers)) << ::testing::PrintToString(text);
    EXPECT_FALSE(is_json(text)) << ::testing::PrintToString(text);
  }
  // Escaped, it is a character like any other.
  EXPECT_EQ(parse_json(R"(["\u0000"])"), json::array({std::string(1, '\0')}));
}

// is_json answers what parse_json would, without building the value.
TEST(Json, IsJsonAgreesWithTheReader) {
  const std::string texts[] = {
      "{}", "[1, {\"a\": \"b\"}]", "\xEF\xBB\xBF[]", " 5 ", "", "[", "[1]]", "\"\xff\"",
      std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
  };
  for (const std::string& text : texts)
    EXPECT_EQ(is_json(text), parse_json(text).has_value()) << ::testing::PrintToString(text);
}

}  // namespace
}  // namespace vorn
