#include "recall/handover/tool_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json_util.h"
#include "capture/transcripts/transcript_text.h"
#include "recall/handover/handover.h"
#include "recall/outbound/tests/shape_table.h"

namespace vorn {
namespace {

std::string body(uint32_t seed, size_t n, std::string_view alphabet = kShapeBody) {
  return shape_random(seed, 7, n, alphabet);
}

// Whether ten characters in a row of the secret part show in the text.
bool shows_part(const std::string& text, const std::string& secret) {
  for (size_t i = 0; i + 10 <= secret.size(); ++i)
    if (text.find(secret.substr(i, 10)) != std::string::npos) return true;
  return false;
}

TranscriptBlock run(std::string input) {
  TranscriptBlock b;
  b.kind = TranscriptBlockKind::TOOL_RUN;
  b.tool_name = "Bash";
  b.input = std::move(input);
  return b;
}

TranscriptBlock result(std::string output) {
  TranscriptBlock b;
  b.kind = TranscriptBlockKind::TOOL_RESULT;
  b.tool_use_id = "tu";
  b.output = std::move(output);
  return b;
}

TranscriptBlock said(std::string text) {
  TranscriptBlock b;
  b.text = std::move(text);
  return b;
}

// A long tool text is shortened around its middle; where a credential stood
// across a cut, a piece of it was left beside the cut, too short for the
// gate to know. Each case places one across the start's cut or the end's.
TEST(ToolTexts, ACutThroughACredentialLeavesNoPieceOfIt) {
  struct Case {
    std::string name;
    std::string secret;  // the part that must not show
    std::vector<TranscriptMessage> messages;
  };
  std::vector<Case> cases;
  {
    // The start of a 160-character input keeps 106 characters.
    std::string token_body = body(1, 36);
    std::string command = std::string(78, 'a') + " git push https://x:ghp_" + token_body +
                          "@host " + std::string(200, 'b');
    cases.push_back({"github token in a tool run's input, across the start's cut",
                     token_body,
                     {{{run(json_dump(json{{"command", command}}))}, true}}});
  }
  {
    // The start of a 240-character output keeps 160.
    std::string signature = body(2, 43, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789-_");
    std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjYXQifQ." + signature;
    std::string output = std::string(130, 'c') + " " + jwt + " " + std::string(300, 'd');
    cases.push_back({"jwt signature in a tool result, across the start's cut",
                     signature,
                     {{{result(output)}, false}}});
  }
  {
    // The end of a 240-character output keeps its last 80.
    std::string token = "FwoGZXIvYXdz" + body(3, 300, kShapeBase64);
    std::string output = std::string(300, 'e') + " AWS_SESSION_TOKEN " + token;
    cases.push_back({"aws session token in a tool result, across the end's cut",
                     token.substr(12),
                     {{{result(output)}, false}}});
  }
  {
    // A password set in one turn and printed bare by a tool later: only the
    // conversation's whole text tells what it is.
    std::string password = body(4, 20);
    std::string output = std::string(150, 'f') + " " + password + " " + std::string(300, 'g');
    cases.push_back({"a password named in another turn, across the start's cut",
                     password,
                     {{{said("Set DB_PASSWORD=" + password + " on the box.")}, false},
                      {{result(output)}, false}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HandoverTurn> turns = transcript_handover_turns(c.messages);
    HandoverContext context;
    context.source = "claude-code";
    for (bool markdown : {true, false}) {
      std::string text = compose_handover(turns, context, markdown);
      EXPECT_NE(text.find("characters trimmed"), std::string::npos) << text;
      EXPECT_FALSE(shows_part(text, c.secret)) << text;
    }
  }
}

TEST(ToolTexts, ShortToolTextsAreLeftToTheHandoversOwnGate) {
  std::vector<TranscriptMessage> messages = {
      {{run(R"({"path":"/a"})"), result("no such file")}, true}};
  std::vector<HandoverTurn> turns = transcript_handover_turns(messages);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].blocks, handover_blocks(messages[0].blocks));
  std::string long_output = std::string(100, 'a') + std::string(300, 'z');
  turns = transcript_handover_turns({{{result(long_output)}, false}});
  EXPECT_EQ(turns[0].blocks[0].output, trim_middle(long_output, HANDOVER_TOOL_OUTPUT_CHARS));
}

}  // namespace
}  // namespace vorn
