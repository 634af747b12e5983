// Imperfect JSON keeps what it holds: what cannot be decoded reads as U+FFFD.
#include "base/json/lossy_json.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(LossyJson, WhatCannotBeDecodedBecomesTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::optional<json> want;  // none: still not JSON
  } cases[] = {
      // A JavaScript slice through an emoji: the high half alone.
      {R"({"t":"smile \ud83d"})", json{{"t", "smile " + kReplacement}}},
      {R"({"t":"\ude00 after"})", json{{"t", kReplacement + " after"}}},
      {R"({"t":"\ud83d\ud83d\ude00"})", json{{"t", kReplacement + "\xF0\x9F\x98\x80"}}},
      {R"({"t":"\uD83D"})", json{{"t", kReplacement}}},
      // Raw bytes that are not UTF-8, in a value and in a key.
      {"{\"t\":\"caf\xE9 ok\"}", json{{"t", "caf" + kReplacement + " ok"}}},
      {"{\"\xFF\":1}", json{{kReplacement, 1}}},
      {"{\"t\":\"\xF0\x9F\x98\"}", json{{"t", kReplacement + kReplacement + kReplacement}}},
      // Both at once.
      {"[\"\\ud83d\xC3\"]", json::array({kReplacement + kReplacement})},
      // Text that looks like an escape is left as it is.
      {R"(["\\ud83d"])", json::array({"\\ud83d"})},
      // Whole pairs and valid text are not touched.
      {R"(["\ud83d\ude00"])", json::array({"\xF0\x9F\x98\x80"})},
      // Not JSON for other reasons: still not JSON.
      {"{\"t\":\"\\ud83d\"", std::nullopt},
      {"{\"t\":\"\xFF\"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json_lossy(c.text), c.want) << ::testing::PrintToString(c.text);
  }
}

TEST(LossyJson, RepairSaysWhenThereIsNothingToRepair) {
  EXPECT_EQ(repair_json_text(R"({"a":"\ud83d\ude00 \\ud83d \n"})"), std::nullopt);
  EXPECT_EQ(repair_json_text("not json at all"), std::nullopt);
  EXPECT_EQ(repair_json_text(R"("\ud83d")"), R"("\ufffd")");
  EXPECT_EQ(repair_json_text("\"\xFF\""), "\"" + kReplacement + "\"");
  // An escape cut off at the end of the text is not a surrogate.
  EXPECT_EQ(repair_json_text(R"("\ud8)"), std::nullopt);
}

}  // namespace
}  // namespace vorn
