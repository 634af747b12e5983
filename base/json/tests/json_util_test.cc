#include "base/json/json_util.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vorn
