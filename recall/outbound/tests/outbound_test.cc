// The outbound gate: what passes it twice comes out as it did once (exits
// that cannot tell whether a text was gated gate it again), quotes carry no
// note, a cut never leaves part of a credential, and an answer is gated
// string by string with its shape kept.
#include "recall/outbound/outbound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/utf8.h"
#include "recall/outbound/tests/secret_cases.h"
#include "recall/outbound/tests/shape_table.h"

namespace vorn {
namespace {

TEST(OutboundGate, GatingTwiceChangesNothing) {
  std::vector<std::string> texts;
  for (const SecretCase& c : secret_cases()) texts.push_back(c.text);
  // Lines of a tagged handover, where a value's mark ends up glued to its
  // name ("KEY=[redacted: credential]") and the tags to the text.
  texts.push_back("<said>Set it with export DEPLOY_API_KEY=" + fake("", 24) +
                  " and restart.</said>");
  texts.push_back("<said>Use password: hunter2 on the kiosk.</said>");
  texts.push_back("Authorization: Bearer " + fake("", 32) + "\nx-api-key: " + fake("", 30));
  // Line ends of a file saved through two carriage-return conversions.
  texts.push_back("first\r\r\nsecond\r\r\r\n");
  texts.push_back("token " + fake("ghp_", 40) + "\r\r\nnext\r\r\n");
  uint32_t seed = 100;
  for (const Surrounding& around : surroundings())
    for (const ShapeForm& form : shape_forms(seed++))
      texts.push_back(around.before + form.text + around.after);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (bool markdown : {true, false}) {
      std::string once = outbound_document(text, kHandoverText, markdown);
      EXPECT_EQ(outbound_quote(once), once);
      EXPECT_EQ(outbound_document(once, kHandoverText, markdown), once);
    }
    std::string quoted = outbound_quote(text);
    EXPECT_EQ(outbound_quote(quoted), quoted);
  }
}

TEST(OutboundGate, QuotesCarryMarksOnlyAndPlainTextComesBackAsItWas) {
  std::string token = fake("ghp_", 40);
  EXPECT_EQ(outbound_quote("Rotate " + token + " today"), "Rotate [redacted: github token] today");
  // Nothing to replace: byte for byte, carriage returns included.
  EXPECT_EQ(outbound_quote("line one\r\nline two\r\n"), "line one\r\nline two\r\n");
  EXPECT_TRUE(outbound_document("the key " + token, kProjectMemoryText)
                  .starts_with("_Vorn removed 1 github token from this project memory."));
}

TEST(OutboundGate, ACutNeverEndsInsideAWord) {
  std::string token = fake("ghp_", 40);
  struct Row {
    std::string text;
    size_t n;
    std::string cut;
  };
  std::vector<Row> rows = {
      {"short enough", 20, "short enough"},
      {"cut after a blank here", 11, "cut after a"},  // the 12th character is a blank
      {"cut after a blank here", 12, "cut after a "},
      {"the word is cut in two", 14, "the word is"},
      // A credential the cut would split is left out whole: its first part
      // alone no longer has the shape the gate knows it by.
      {"use " + token + " now", 20, "use"},
      // One word longer than the cut: gated, then cut.
      {token + " and more", 10, "[redacted:"},
      {"héllo wörld", 8, "héllo"},
      // Whatever bounds the credential, the cut leaves it out whole.
      {"use \u201C" + token + "\u201D now", 8, "use"},
      {"use\u00A0" + token + " now", 10, "use"},
      {"use **" + token + "** now", 12, "use"},
      {"use\u200B" + token + " now", 10, "use\u200B[redac"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(outbound_cut(r.text, r.n), r.cut);
  }
}

TEST(OutboundGate, AnswersAreGatedStringByStringKeepingTheirShape) {
  std::string token = fake("sk_live_", 30);
  ordered_json answer = {{"title", "Charge " + token},
                         {"count", 3},
                         {"items", ordered_json::array({token, "plain", nullptr})}};
  outbound_json(answer);
  EXPECT_EQ(json_dump(answer),
            "{\"title\":\"Charge [redacted: stripe live key]\",\"count\":3,"
            "\"items\":[\"[redacted: stripe live key]\",\"plain\",null]}");
  json plain = json::parse(R"({"b":["x",{"c":"y"}],"a":1.5})");
  json before = plain;
  outbound_json(plain);
  EXPECT_EQ(plain, before);
}

}  // namespace
}  // namespace vorn
