// A value too large to hold is read into a bounded copy: what fits reads as
// the whole parser reads it, texts past the budget are cut at a character
// boundary, and the short fields after a huge one are kept.
#include "base/json/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

// Hands the text over `step` bytes at a time.
BoundedJson read_in_steps(std::string_view text, size_t step, size_t keep) {
  size_t at = 0;
  std::function<std::string_view()> more = [&]() -> std::string_view {
    std::string_view piece = text.substr(std::min(at, text.size()), step);
    at += piece.size();
    return piece;
  };
  return read_bounded_json(more, keep);
}

TEST(BoundedJson, WhatFitsReadsAsTheParserReadsIt) {
  const std::string texts[] = {
      R"({"type":"user","message":{"content":[{"type":"text","text":"hi \"there\"\n"}]},"n":-1.5e3})",
      R"([1,2,[3,{"a":null,"b":true,"c":false}],"\u00e9\ud83d\ude00\/"])",
      R"(  "just a text"  )",
      R"({})",
      R"([])",
      "{\"k\":\"caf\xC3\xA9\"}",
      R"(18446744073709551615)",
  };
  for (const std::string& text : texts) {
    for (size_t step : {size_t(1), size_t(3), size_t(1) << 20}) {
      BoundedJson got = read_in_steps(text, step, 1 << 20);
      EXPECT_EQ(got.value, parse_json(text)) << text << " in steps of " << step;
      EXPECT_FALSE(got.cut) << text;
    }
  }
}

TEST(BoundedJson, WhatIsNotJsonGivesNothing) {
  const std::string texts[] = {
      "",
      "{",
      R"({"a":1,})",
      R"({"a" 1})",
      "[1 2]",
      "tru",
      "\"open",
      "{\"a\":\"x\ty\"}",
      R"("\x")",
      R"("\u12g4")",
      "1x",
      "[1]]",
      "+1",
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
  };
  for (const std::string& text : texts) {
    for (size_t step : {size_t(1), size_t(1) << 20})
      EXPECT_FALSE(read_in_steps(text, step, 1 << 20).value) << ::testing::PrintToString(text);
  }
  EXPECT_TRUE(
      read_bounded_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), 64)
          .value);
}

TEST(BoundedJson, AHugeTextIsCutAndTheFieldsAfterItAreKept) {
  // "é" is two bytes: a budget of 1001 bytes cuts inside the 501st.
  std::string big;
  for (int i = 0; i < 20000; i++) big += "\xC3\xA9";
  std::string line = R"({"message":{"content":")" + big +
                     R"("},"type":"user","timestamp":"2026-01-01T10:00:00Z","tail":")" +
                     std::string(400, 't') + R"("})";
  for (size_t step : {size_t(7), size_t(4096)}) {
    BoundedJson got = read_in_steps(line, step, 1001);
    ASSERT_TRUE(got.value);
    EXPECT_TRUE(got.cut);
    const json& v = *got.value;
    EXPECT_EQ(v["message"]["content"], big.substr(0, 1000));
    EXPECT_EQ(v["type"], "user");
    EXPECT_EQ(v["timestamp"], "2026-01-01T10:00:00Z");
    // Past the budget, a text keeps its first few hundred bytes.
    EXPECT_EQ(v["tail"], std::string(kSmallTextBytes, 't'));
  }
}

TEST(BoundedJson, WhatCannotBeDecodedIsReplaced) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    json want;
  } cases[] = {
      {R"(["a\ud83d"])", json::array({"a" + kReplacement})},
      {R"(["\ud83d\ud83d\ude00"])", json::array({kReplacement + "\xF0\x9F\x98\x80"})},
      {R"(["\ude00x"])", json::array({kReplacement + "x"})},
      {R"(["\ud83dx"])", json::array({kReplacement + "x"})},
      {R"(["\ud83d\n"])", json::array({kReplacement + "\n"})},
      {"[\"\xFFok\"]", json::array({kReplacement + "ok"})},
  };
  for (const Case& c : cases)
    for (size_t step : {size_t(1), size_t(64)}) {
      BoundedJson got = read_in_steps(c.text, step, 1 << 10);
      EXPECT_EQ(got.value, c.want) << c.text;
      EXPECT_FALSE(got.cut);
    }
}

TEST(BoundedJson, ManySmallValuesStopBeingKeptAtTheLimit) {
  std::string text = "[";
  for (size_t i = 0; i < kMaxKeptValues + 10; i++) text += (i ? ",1" : "1");
  text += "]";
  BoundedJson got = read_bounded_json(text, 1 << 10);
  ASSERT_TRUE(got.value);
  EXPECT_TRUE(got.cut);
  EXPECT_EQ(got.value->size(), kMaxKeptValues - 1);  // the array itself is one
}

}  // namespace
}  // namespace vorn
