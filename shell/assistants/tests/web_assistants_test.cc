// The assistant table and the loopback stand-in end-to-end tests use.
#include "shell/assistants/web_assistants.h"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

// Each row's own address must pass is_page_of, so every address must use https and a host taken
// from the index's host table.
TEST(WebAssistants, TheFiveInTheirOrder) {
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const WebAssistant& a : builtin_web_assistants()) {
    ids.push_back(a.id);
    names.push_back(a.name);
    EXPECT_TRUE(is_page_of(a, a.address)) << a.id << ": its own address is its page";
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"chatgpt", "claude-web", "gemini", "grok", "deepseek"}));
  EXPECT_EQ(names, (std::vector<std::string>{"ChatGPT", "Claude", "Gemini", "Grok", "DeepSeek"}));
  EXPECT_EQ(find_assistant(builtin_web_assistants(), "gemini")->address, "https://gemini.google.com/app");
  // Ids are matched exactly, so a display name or an id that is not in the table gives nullptr.
  EXPECT_EQ(find_assistant(builtin_web_assistants(), "Gemini"), nullptr);
  EXPECT_EQ(find_assistant(builtin_web_assistants(), "perplexity"), nullptr);
}

TEST(WebAssistants, OnlyALoopbackPageStandsInForASite) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {"chatgpt=http://127.0.0.1:8123/c/abc", true},
      {"gemini=https://localhost/app", true},
      {"grok=http://[::1]:9/", true},
      {"chatgpt=https://example.com/c/abc", false},
      {"chatgpt=http://127.0.0.1.example.com/", false},
      {"chatgpt=file:///etc/passwd", false},
      {"perplexity=http://127.0.0.1/", false},
      {"chatgpt", false},
      {"chatgpt=http://127.0.0.1/\"x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_test_assistant_site(c.value).has_value(), c.accepted) << c.value;
  }

  // The variable is set only around this one call. The moved row takes the loopback address's host
  // and scheme, so only pages on that host count as its pages. The other rows, and a later call
  // made without the variable, keep the built-in values.
  setenv("VORN_TEST_OPEN_ASSISTANT", "chatgpt=http://127.0.0.1:8123/c/abc", 1);
  std::vector<WebAssistant> table = web_assistants_for_run();
  unsetenv("VORN_TEST_OPEN_ASSISTANT");
  const WebAssistant* chatgpt = find_assistant(table, "chatgpt");
  EXPECT_EQ(chatgpt->address, "http://127.0.0.1:8123/c/abc");
  EXPECT_TRUE(is_page_of(*chatgpt, "http://127.0.0.1:8123/c/other"));
  EXPECT_FALSE(is_page_of(*chatgpt, "https://chatgpt.com/c/abc"));
  EXPECT_EQ(find_assistant(table, "claude-web")->address, "https://claude.ai/new");
  EXPECT_EQ(web_assistants_for_run()[0].address, "https://chatgpt.com/");
}

}  // namespace
}  // namespace vorn::shell
