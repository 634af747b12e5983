/*
 * Table-driven checks of the bridge's request-screening helpers, each called directly with no
 * server running: which Origin values count as an extension origin, which Host values name the
 * loopback bridge on a given port, how a Content-Length value parses, and how body_text_member
 * pulls a string member out of a body by plain text search. Each row is streamed into its failure
 * message, so a failing row names itself.
 */
#include "capture/bridge/bridge_request.h"

#include <gtest/gtest.h>

#include "capture/bridge/browser_bridge.h"

namespace vorn {
namespace {

// The accepted shape is one of the extension schemes, compared without regard to case, then "://"
// and an id with no path, port, space or dot after it. Whitespace around the value is ignored.
TEST(BridgeOrigin, OnlyAnExtensionSchemeAndIdWithNothingAfter) {
  struct Case {
    const char* value;
    bool allowed;
  } cases[] = {
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", true},
      {"moz-extension://0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true},
      {"safari-web-extension://0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true},
      {"CHROME-EXTENSION://abcdef", true},  // schemes are case-insensitive
      {"  chrome-extension://abcdef\t", true},
      {"chrome-extension://", false},
      {"chrome-extension://abc/", false},
      {"chrome-extension://abc/path", false},
      {"chrome-extension://abc:80", false},
      {"chrome-extension://abc def", false},
      {"chrome-extension://abc.evil.example", false},
      {"https://evil.example/chrome-extension://abc", false},
      {"https://chrome-extension.evil.example", false},
      {"http://127.0.0.1:17872", false},
      {"null", false},
      {"", false},
      {"chrome-extensions://abc", false},
      {"xchrome-extension://abc", false},
      {"chrome-extension:abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_extension_origin(c.value), c.allowed) << c.value;
  // The id length is bounded: 64 characters pass and 65 fail.
  EXPECT_TRUE(is_extension_origin("chrome-extension://" + std::string(64, 'a')));
  EXPECT_FALSE(is_extension_origin("chrome-extension://" + std::string(65, 'a')));
}

TEST(BridgeHost, LoopbackWithThisPortOnly) {
  struct Case {
    const char* value;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:17872", true},   {"localhost:17872", true},   {"LocalHost:17872", true},
      {" 127.0.0.1:17872 ", true}, {"127.0.0.1", false},        {"127.0.0.1:17873", false},
      {"127.0.0.1:178720", false}, {"evil.example:17872", false}, {"127.0.0.2:17872", false},
      {"[::1]:17872", false},      {"", false},                 {"127.0.0.1:17872.evil", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bridge_host(c.value, 17872), c.allowed) << c.value;
}

// Only plain decimal with at most one leading plus passes, with spaces trimmed, and it must fit in
// 64 bits: UINT64_MAX parses but one more is none.
TEST(BridgeContentLength, DecimalWithOptionalPlus) {
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length(" 42 "), 42u);
  EXPECT_EQ(parse_content_length("+8388608"), 8388608u);
  EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "1 2", "0x10", "1e3", "18446744073709551616", "++1"})
    EXPECT_EQ(parse_content_length(bad), std::nullopt) << bad;
}

TEST(BridgeBodyMember, TextUpToTheNextQuoteWithoutDecoding) {
  struct Case {
    const char* body;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {R"({"source":"ChatGPT"})", "source", "ChatGPT"},
      {R"({"source":""})", "source", ""},
      {R"({"a":{"source":"inner"},"source":"outer"})", "source", "inner"},  // first marker wins
      {R"({"source": "spaced"})", "source", std::nullopt},  // the marker has no spaces
      {R"({"source":null})", "source", std::nullopt},
      {R"({"source":"open)", "source", std::nullopt},
      {R"({"source":"a\"b"})", "source", "a\\"},  // escapes are not decoded
      {R"({"id":"chatgpt"})", "id", "chatgpt"},
      {R"({"xid":"chatgpt"})", "id", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(body_text_member(c.body, c.name), c.value) << c.body;
}

}  // namespace
}  // namespace vorn
