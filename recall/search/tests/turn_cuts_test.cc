// A conversation's cuts give each turn as the gate of the whole leaves it:
// a private key's block over two turns marked in both, each turn's ranges
// in its own bytes, carriage returns the whole drops dropped at a turn's
// end too; a turn whose text is not the one cut is not cut; the cuts come
// back from their bytes as they were, one turn's alone too, and bytes of
// another form are refused.
#include "recall/search/turn_cuts.h"

#include <gtest/gtest.h>

#include "recall/outbound/outbound.h"
#include "recall/outbound/tests/shape_table.h"

namespace vorn {
namespace {

std::string key_line(uint32_t salt) { return shape_random(58, salt, 64, kShapeBase64); }

TEST(TurnCuts, EachTurnAsTheGatedWholeShowsIt) {
  std::vector<Turn> turns = {
      {"You", "the key, first half:\n-----BEGIN RSA PRIVATE KEY-----\n" + key_line(1) + "\n" +
                  key_line(2)},
      {"Assistant", key_line(3) + "\n" + key_line(4) + "\n-----END RSA PRIVATE KEY-----\nok"},
      {"You", "windows line ends\r\nat the end too\r"},
      {"Assistant", "nothing here"},
  };
  SipKey key{};
  ConversationCuts cuts = cut_conversation(turns, key);
  ASSERT_EQ(cuts.turns.size(), turns.size());
  std::vector<Turn> shown = turns;
  for (size_t ord = 0; ord < turns.size(); ++ord) {
    std::optional<std::string> t = cut_turn(cuts, key, ord, turns[ord].body);
    ASSERT_TRUE(t) << ord;
    shown[ord].body = *t;
  }
  EXPECT_EQ(shown[0].body, "the key, first half:\n[redacted: private key]");
  EXPECT_TRUE(shown[1].body.starts_with("[redacted: private key]")) << shown[1].body;
  EXPECT_TRUE(shown[1].body.ends_with("\nok")) << shown[1].body;
  EXPECT_EQ(shown[2].body, "windows line ends\nat the end too");
  EXPECT_EQ(shown[3].body, "nothing here");
  std::string whole = outbound_document(conversation_text(turns), kConversationText);
  for (const Turn& t : shown) EXPECT_NE(whole.find(t.body), std::string::npos) << t.body;
  for (uint32_t salt : {1u, 2u, 3u, 4u})
    EXPECT_EQ(whole.find(key_line(salt)), std::string::npos) << "the gate itself shows it";

  // Not the text cut (changed since), not a turn of it, or another key.
  EXPECT_FALSE(cut_turn(cuts, key, 3, "nothing here!"));
  EXPECT_FALSE(cut_turn(cuts, key, 3, "nothing hera"));
  EXPECT_FALSE(cut_turn(cuts, key, 4, "nothing here"));
  EXPECT_FALSE(cut_turn(cuts, key, -1, "nothing here"));
  SipKey other{};
  other[0] = 1;
  EXPECT_FALSE(cut_turn(cuts, other, 3, "nothing here"));

  std::string bytes = encode_cuts(cuts);
  EXPECT_EQ(decode_cuts(bytes), cuts);
  for (uint32_t salt : {1u, 2u, 3u, 4u})
    EXPECT_EQ(bytes.find(key_line(salt).substr(0, 10)), std::string::npos);
  EXPECT_FALSE(decode_cuts(bytes + "x"));
  EXPECT_FALSE(decode_cuts(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(decode_cuts(std::string("\xff\xff\xff\x7f", 4)));
  // A range past its turn's end.
  ConversationCuts wrong = cuts;
  wrong.ranges.back().to = 1 << 20;
  EXPECT_FALSE(decode_cuts(encode_cuts(wrong)));
}

// Bytes read from a string, failing past `fails_from` (a read that fails
// midway).
CutsReader string_reader(const std::string& bytes, size_t fails_from = SIZE_MAX) {
  return [&bytes, fails_from](size_t at, size_t n, char* out) {
    if (at + n > bytes.size() || at + n > fails_from) return false;
    bytes.copy(out, n, at);
    return true;
  };
}

// A long conversation's cuts, more than one stretch of them: one turn's
// read alone cut that turn as the whole does and no other, and what the
// whole refuses is refused for any turn.
TEST(TurnCuts, OneTurnReadAloneAsFromTheWhole) {
  std::vector<Turn> turns;
  for (int i = 0; i < 2500; ++i)
    turns.push_back({i % 2 ? "Assistant" : "You",
                     i % 7 == 3 ? "try token=" + key_line(i).substr(0, 24) + " now"
                                : "turn " + std::to_string(i) + " of the loader"});
  SipKey key{};
  key[1] = 7;
  const ConversationCuts cuts = cut_conversation(turns, key);
  const std::string bytes = encode_cuts(cuts);
  ASSERT_GT(bytes.size(), size_t{40} << 10);
  for (int64_t ord : {0, 1, 3, 1200, 2497, 2499}) {
    SCOPED_TRACE(ord);
    std::optional<ConversationCuts> one = decode_turn_cuts(bytes.size(), string_reader(bytes), ord);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->every_turn);
    EXPECT_EQ(one->turns.size(), 1u);
    std::optional<std::string> want = cut_turn(cuts, key, ord, turns[ord].body);
    ASSERT_TRUE(want);
    EXPECT_EQ(cut_turn(*one, key, ord, turns[ord].body), want);
    for (int64_t other : {ord - 1, ord + 1})
      if (other >= 0 && other < 2500) EXPECT_FALSE(cut_turn(*one, key, other, turns[other].body));
  }
  EXPECT_NE(cut_turn(cuts, key, 3, turns[3].body), turns[3].body) << "a turn with a credential";
  std::optional<ConversationCuts> past = decode_turn_cuts(bytes.size(), string_reader(bytes), 2500);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->turns.empty());

  ConversationCuts wrong = cuts;
  wrong.ranges.back().to = 1 << 20;
  for (const std::string& bad : {bytes + "x", bytes.substr(0, bytes.size() - 1),
                                 std::string("\xff\xff\xff\x7f", 4), encode_cuts(wrong),
                                 std::string()}) {
    EXPECT_FALSE(decode_cuts(bad));
    for (int64_t ord : {0, 2499}) EXPECT_FALSE(decode_turn_cuts(bad.size(), string_reader(bad), ord));
  }
  EXPECT_FALSE(decode_turn_cuts(bytes.size(), string_reader(bytes, 30000), 0)) << "a read failed";
}

}  // namespace
}  // namespace vorn
