// The assistant window's rules against a recording window: made once, then
// reused and navigated; what a carry runs; the error texts; the browser.
#include "shell/assistants/assistant_window.h"

#include <gtest/gtest.h>

#include "platform/launch/fake_url_opener.h"
#include "shell/assistants/page_scripts.h"

namespace vorn::shell {
namespace {

// RecordingWindow logs each create, reuse and run as a string so tests can compare the exact
// sequence of calls. create_error and run_error make those steps fail with the given text, and
// vanish lets create succeed while exists() stays false.
class RecordingWindow : public AssistantWindowOps {
 public:
  bool exists() override { return open; }
  std::expected<void, std::string> create(const WebAssistant& assistant) override {
    calls.push_back("create " + assistant.id + " " + assistant.address);
    if (create_error) return std::unexpected(*create_error);
    open = !vanish;
    return {};
  }
  void reuse(const WebAssistant& assistant) override {
    calls.push_back("reuse " + assistant.id + " " + assistant.address);
  }
  std::expected<void, std::string> run_in_page(const std::string& script) override {
    calls.push_back("run");
    scripts.push_back(script);
    if (run_error) return std::unexpected(*run_error);
    return {};
  }

  bool open = false;
  bool vanish = false;  // made, yet gone at once
  std::optional<std::string> create_error;
  std::optional<std::string> run_error;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
};

using Calls = std::vector<std::string>;

// The first opening creates the window because none exists yet. Every later opening reuses it with
// the requested assistant's address, even for a different assistant: gemini reuses the window that
// chatgpt made.
TEST(AssistantWindow, MadeOnceThenReusedAndNavigated) {
  RecordingWindow window;
  const std::vector<WebAssistant>& table = builtin_web_assistants();
  EXPECT_TRUE(open_assistant_window(window, table, "chatgpt"));
  EXPECT_TRUE(open_assistant_window(window, table, "chatgpt"));
  EXPECT_TRUE(open_assistant_window(window, table, "gemini"));
  EXPECT_EQ(window.calls, (Calls{"create chatgpt https://chatgpt.com/", "reuse chatgpt https://chatgpt.com/",
                                 "reuse gemini https://gemini.google.com/app"}));
  // Closed by the person: the next opening makes it again.
  window.open = false;
  EXPECT_TRUE(open_assistant_window(window, table, "grok"));
  EXPECT_EQ(window.calls.back(), "create grok https://grok.com/");
}

// The steps below run in order on one window, and each flag that is set carries over into the
// calls that follow.
TEST(AssistantWindow, ErrorTexts) {
  std::vector<WebAssistant> table = builtin_web_assistants();
  RecordingWindow window;
  // Ids are compared byte for byte, so the name "ChatGPT" is not an id. An empty id fails the same
  // way for a carry.
  EXPECT_EQ(open_assistant_window(window, table, "ChatGPT").error(), "Vorn does not know that assistant.");
  EXPECT_EQ(carry_into_assistant_window(window, table, "", "x").error(), "Vorn does not know that assistant.");

  // table[1] is claude-web in the built-in order. Its bad address is rejected before any window
  // call, which is why calls is still empty after this step.
  table[1].address = "not an address";
  EXPECT_EQ(open_assistant_window(window, table, "claude-web").error(),
            "That assistant has an address Vorn cannot open.");
  EXPECT_TRUE(window.calls.empty());

  // A create failure becomes "Could not open ", then the row's name, then the window's message.
  // Open and carry use the same wording.
  window.create_error = "no display";
  EXPECT_EQ(open_assistant_window(window, table, "deepseek").error(), "Could not open DeepSeek: no display");
  EXPECT_EQ(carry_into_assistant_window(window, table, "deepseek", "x").error(),
            "Could not open DeepSeek: no display");

  window.create_error.reset();
  // With vanish set, create succeeds but exists() stays false, so the carry reports that the
  // window did not open and runs no script.
  window.vanish = true;
  EXPECT_EQ(carry_into_assistant_window(window, table, "grok", "x").error(), "The assistant window did not open.");

  window.vanish = false;
  // A failure inside run_in_page is reported after the prefix "Could not reach the assistant: ".
  window.run_error = "the page is gone";
  EXPECT_EQ(carry_into_assistant_window(window, table, "grok", "x").error(),
            "Could not reach the assistant: the page is gone");
}

// The text holds quotes, a backslash, a newline, a closing script tag and U+2028, and the script
// that runs must equal carry_script's output for that text. The second carry finds the window
// open, so it reuses the window and runs the script again.
TEST(AssistantWindow, CarryRunsTheCarryScriptWithTheText) {
  RecordingWindow window;
  std::string text = "He said \"go\" \\ then\nleft </script>\u2028";
  ASSERT_TRUE(carry_into_assistant_window(window, builtin_web_assistants(), "claude-web", text));
  EXPECT_EQ(window.calls, (Calls{"create claude-web https://claude.ai/new", "run"}));
  EXPECT_EQ(window.scripts[0], carry_script(text));
  ASSERT_TRUE(carry_into_assistant_window(window, builtin_web_assistants(), "claude-web", "again"));
  EXPECT_EQ(window.calls, (Calls{"create claude-web https://claude.ai/new", "run",
                                 "reuse claude-web https://claude.ai/new", "run"}));
}

// open_in_browser passes the row's address to the opener. An unknown id fails before the opener is
// called, and an opener failure is prefixed with the assistant's name.
TEST(AssistantWindow, OpensInTheBrowser) {
  platform::RecordingUrlOpener browser;
  EXPECT_TRUE(open_in_browser(builtin_web_assistants(), "deepseek", browser));
  EXPECT_EQ(browser.opened(), (Calls{"https://chat.deepseek.com/"}));
  EXPECT_EQ(open_in_browser(builtin_web_assistants(), "nope", browser).error(),
            "Vorn does not know that assistant.");
  browser.fail_with("No application is registered as handling this file");
  EXPECT_EQ(open_in_browser(builtin_web_assistants(), "chatgpt", browser).error(),
            "Could not open ChatGPT: No application is registered as handling this file");
}

// Texts go into page scripts as quoted literals with quotes, backslashes and control characters
// escaped. The injected quote therefore stays inside TEXT, and neither placeholder may remain
// after substitution.
TEST(PageScripts, TextsGoInAsStringLiterals) {
  EXPECT_EQ(js_string_literal("a\"b\\c\nd\te"), R"("a\"b\\c\nd\te")");
  std::string capture = capture_script("claude-web");
  EXPECT_NE(capture.find("const SOURCE = \"claude-web\";"), std::string::npos);
  EXPECT_EQ(capture.find("__VORN_SOURCE__"), std::string::npos);
  std::string carry = carry_script("x\"); alert(1); (\"");
  EXPECT_NE(carry.find(R"(const TEXT = "x\"); alert(1); (\"";)"), std::string::npos);
  EXPECT_EQ(carry.find("__VORN_TEXT__"), std::string::npos);
  EXPECT_NE(popup_shim_script().find("window.open = function"), std::string_view::npos);
}

}  // namespace
}  // namespace vorn::shell
