// The assistant commands through the router: the list, and the two openers
// resolving with null or with the reason (never rejecting).
#include "shell/assistants/assistant_commands.h"

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "platform/launch/fake_url_opener.h"

namespace vorn::shell {
namespace {

// NoWindow reports that a window exists only after a create, so the first opening creates a window
// and later ones reuse it. Both paths record the assistant id in opened, so the test can check
// which assistants were opened and in what order.
class NoWindow : public AssistantWindowOps {
 public:
  bool exists() override { return made; }
  std::expected<void, std::string> create(const WebAssistant& a) override {
    opened.push_back(a.id);
    made = true;
    return {};
  }
  void reuse(const WebAssistant& a) override { opened.push_back(a.id); }
  std::expected<void, std::string> run_in_page(const std::string&) override { return {}; }
  bool made = false;
  std::vector<std::string> opened;
};

TEST(AssistantCommands, ListAndOpeners) {
  NoWindow window;
  platform::RecordingUrlOpener browser;
  commands::HeadlessPorts ports;
  commands::CommandContext context = ports.context();
  commands::CommandTable table;
  register_assistant_commands(table, builtin_web_assistants(), window, browser);
  ASSERT_TRUE(table.problems().empty());
  commands::Router router(std::move(table), context);
  // Each command goes through the router with JSON arguments, which default to an empty object.
  // The answer is unwrapped so the checks can read its text and resolved flag directly.
  auto call = [&](const char* name, std::string args = "{}") {
    return commands::call_and_wait(router, name, std::move(args)).value();
  };

  // The list is a JSON array of id and label pairs in table order, and each label is the row's
  // name (for example, "claude-web" is labelled "Claude").
  EXPECT_EQ(call("assistant_list").text,
            R"([{"id":"chatgpt","label":"ChatGPT"},{"id":"claude-web","label":"Claude"},)"
            R"({"id":"gemini","label":"Gemini"},{"id":"grok","label":"Grok"},{"id":"deepseek","label":"DeepSeek"}])");

  // A successful opening answers with the JSON literal null.
  EXPECT_EQ(call("open_assistant", R"({"id":"grok"})").text, "null");
  EXPECT_EQ(call("open_assistant", R"({"id":"claude-web"})").text, "null");
  EXPECT_EQ(window.opened, (std::vector<std::string>{"grok", "claude-web"}));
  // An id that is not in the table still resolves, and the reason comes back as a JSON string.
  commands::Answer unknown = call("open_assistant", R"({"id":"bard"})");
  EXPECT_TRUE(unknown.resolved);
  EXPECT_EQ(unknown.text, "\"Vorn does not know that assistant.\"");
  // When the arguments carry no id at all, the answer comes back unresolved, unlike the unknown id
  // above.
  commands::Answer no_id = call("open_assistant");
  EXPECT_FALSE(no_id.resolved);

  // The browser opener receives the address from Gemini's row. Once the fake is set to fail, its
  // message follows "Could not open Gemini: " and the answer is still a string rather than null.
  EXPECT_EQ(call("open_assistant_in_browser", R"({"id":"gemini"})").text, "null");
  EXPECT_EQ(browser.opened(), (std::vector<std::string>{"https://gemini.google.com/app"}));
  browser.fail_with("Operation not supported");
  EXPECT_EQ(call("open_assistant_in_browser", R"({"id":"gemini"})").text,
            "\"Could not open Gemini: Operation not supported\"");
}

}  // namespace
}  // namespace vorn::shell
