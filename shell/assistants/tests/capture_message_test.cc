// The capture channel's checks: what a message must be, and whose page it
// must come from, before anything of it is stored.
#include "shell/assistants/capture_message.h"

#include <gtest/gtest.h>

#include "shell/assistants/web_assistants.h"

namespace vorn::shell {
namespace {

// The result of find_assistant is dereferenced without a check, so this helper only suits ids in
// the built-in table.
const WebAssistant& assistant(const char* id) { return *find_assistant(builtin_web_assistants(), id); }

// Builds a message object with a fixed title. The parts are pasted in raw, so the default text is
// already JSON-escaped and decodes to "You:", a newline, then "hello".
std::string message(const char* source, const char* url, const char* text = "You:\\nhello") {
  return std::string(R"({"source":")") + source + R"(","title":"Plan - ChatGPT","url":")" + url +
         R"(","text":")" + text + R"("})";
}

// A message parses from an object with the four string fields in any order, where extra fields,
// even nested ones, are ignored. It also parses from an array of exactly four strings in the order
// source, title, url, text.
TEST(CaptureMessage, ParsesTheObjectOrTheArrayOfFourTexts) {
  std::optional<Conversation> c = parse_capture_message(
      R"({"text":"You:\nhi","url":"https://chatgpt.com/c/1","title":"T","source":"chatgpt","extra":{"deep":[1]}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->source, "chatgpt");
  EXPECT_EQ(c->title, "T");
  EXPECT_EQ(c->url, "https://chatgpt.com/c/1");
  EXPECT_EQ(c->text, "You:\nhi");

  std::optional<Conversation> a = parse_capture_message(R"(["gemini","T","https://gemini.google.com/app/1","x"])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->source, "gemini");
  EXPECT_EQ(a->text, "x");

  // Each of these fails: a missing field, a null or non-string field, a repeated key, an array of
  // three or five items or one holding a number, a bare string, non-JSON text, and an empty input.
  for (const char* bad : {
           R"({"source":"chatgpt","title":"T","url":"u"})",
           R"({"source":"chatgpt","title":null,"url":"u","text":"t"})",
           R"({"source":"chatgpt","title":"T","url":5,"text":"t"})",
           R"({"source":"chatgpt","source":"grok","title":"T","url":"u","text":"t"})",
           R"(["chatgpt","T","u"])",
           R"(["chatgpt","T","u","t","more"])",
           R"(["chatgpt","T","u",4])",
           R"("chatgpt")",
           "not json",
           "",
       }) {
    EXPECT_FALSE(parse_capture_message(bad)) << bad;
  }
}

// A message is accepted only if all of these hold: it is well formed; the window's page is served
// over the assistant's scheme on one of its hosts or a subdomain of one; the message's source is
// the window's assistant; and the message's own url is also one of that assistant's pages.
TEST(CaptureMessage, OnlyTheWindowsOwnAssistantsPagesAreAccepted) {
  const WebAssistant& chatgpt = assistant("chatgpt");
  struct Case {
    const char* what;
    std::string message;
    const char* window_page;
    bool accepted;
  } cases[] = {
      {"its own page", message("chatgpt", "https://chatgpt.com/c/abc"), "https://chatgpt.com/c/abc", true},
      {"its second host", message("chatgpt", "https://chat.openai.com/c/abc"), "https://chat.openai.com/c/abc", true},
      {"a subdomain", message("chatgpt", "https://www.chatgpt.com/c/abc"), "https://www.chatgpt.com/c/abc", true},
      {"window on a host not in the table", message("chatgpt", "https://chatgpt.com/c/abc"),
       "https://evil.example/c/abc", false},
      {"window on a look-alike host", message("chatgpt", "https://chatgpt.com/c/abc"),
       "https://chatgpt.com.evil.example/", false},
      {"window on the sign-in provider", message("chatgpt", "https://chatgpt.com/c/abc"),
       "https://accounts.google.com/o/oauth2", false},
      {"window over plain http", message("chatgpt", "https://chatgpt.com/c/abc"), "http://chatgpt.com/c/abc",
       false},
      {"source of another assistant", message("claude-web", "https://chatgpt.com/c/abc"),
       "https://chatgpt.com/c/abc", false},
      {"source not matching the host of its address", message("chatgpt", "https://claude.ai/chat/abc"),
       "https://chatgpt.com/c/abc", false},
      {"address naming the host only in its path", message("chatgpt", "https://evil.example/chatgpt.com/c"),
       "https://chatgpt.com/c/abc", false},
      {"not a record", R"({"source":"chatgpt"})", "https://chatgpt.com/c/abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accept_capture_message(c.message, chatgpt, c.window_page).has_value(), c.accepted) << c.what;
  }
}

// The size limit is inclusive: a message of exactly kMaxCaptureMessageBytes is accepted, and one
// byte more is dropped. The filler length subtracts the sizes of head and tail so the total comes
// out exact.
TEST(CaptureMessage, OversizeMessagesAreDropped) {
  const WebAssistant& claude = assistant("claude-web");
  std::string head = R"({"source":"claude-web","title":"T","url":"https://claude.ai/chat/1","text":"You:\n)";
  std::string tail = R"("})";
  std::string fits = head + std::string(kMaxCaptureMessageBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size(), kMaxCaptureMessageBytes);
  EXPECT_TRUE(accept_capture_message(fits, claude, "https://claude.ai/chat/1"));
  std::string over = head + std::string(kMaxCaptureMessageBytes - head.size() - tail.size() + 1, 'a') + tail;
  EXPECT_FALSE(accept_capture_message(over, claude, "https://claude.ai/chat/1"));
}

}  // namespace
}  // namespace vorn::shell
