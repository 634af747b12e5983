// tap_keys and carry_into_browser through the router, with the recording
// shell and a manual clock (the 8 s wait runs through at once).
#include "commands/keys/key_commands.h"

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/system/fake_clock.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

class KeyCommands : public ::testing::Test {
 protected:
  KeyCommands() {
    context.clock = &clock;
    CommandTable table;
    register_key_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
  }
  std::string resolved(std::string_view name, std::string args = "{}") {
    std::optional<Answer> a = call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const RecordingShell::Call& c : ports.shell.calls()) out.push_back(c.op);
    return out;
  }
  size_t looks() const {
    size_t n = 0;
    for (const std::string& op : ops()) n += op == "focused_page_address";
    return n;
  }

  testing::TempHome home;
  HeadlessPorts ports;
  platform::ManualClock clock;
  CommandContext context = ports.context();
  std::optional<Router> router;
};

TEST_F(KeyCommands, TapKeysLabelsFollowTheSettings) {
  EXPECT_EQ(resolved("tap_keys"), R"(["right Super","left Ctrl"])");
  std::optional<Db> db = open_index();
  settings_set(*db, "tap.grab", "right-option");
  EXPECT_EQ(resolved("tap_keys"), R"(["right Alt","left Ctrl"])");
  NoIndex none;
  context.index = &none;
  CommandTable table;
  register_key_commands(table);
  Router bare(std::move(table), context);
  EXPECT_EQ(call_and_wait(bare, "tap_keys", "{}")->text, R"(["right Super","left Ctrl"])");
}

TEST_F(KeyCommands, CarryPastesOnceTheSameAssistantHasTheFocus) {
  ports.shell.set_open_result({});
  ports.shell.set_paste_result(true);
  ports.shell.queue_focused_address(std::nullopt);
  ports.shell.queue_focused_address("https://www.google.com/search?q=chatgpt.com");
  ports.shell.queue_focused_address("https://claude.ai/new");
  ports.shell.queue_focused_address("https://chatgpt.com/g/other-tab");
  EXPECT_EQ(resolved("carry_into_browser", R"({"id": "chatgpt", "text": "the brief"})"), "true");
  EXPECT_EQ(ops(), (std::vector<std::string>{"open_in_browser", "focused_page_address", "focused_page_address",
                                             "focused_page_address", "focused_page_address", "paste_text"}));
  EXPECT_EQ(ports.shell.calls().back().args, (std::vector<std::string>{"the brief"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<int64_t>{250, 250, 250}));
}

TEST_F(KeyCommands, CarryGivesUpAfterEightSeconds) {
  ports.shell.set_open_result({});
  EXPECT_EQ(resolved("carry_into_browser", R"({"id": "claude-web", "text": "x"})"), "false");
  EXPECT_EQ(looks(), 32u);
  EXPECT_EQ(clock.monotonic_ms(), 8000);
}

TEST_F(KeyCommands, CarryRefusals) {
  // An unknown assistant opens nothing.
  ports.shell.set_open_result({});
  EXPECT_EQ(resolved("carry_into_browser", R"({"id": "nope", "text": "x"})"), "false");
  EXPECT_TRUE(ops().empty());
  // A browser that does not open: no waiting.
  ports.shell.set_open_result(std::unexpected(std::string("no browser")));
  EXPECT_EQ(resolved("carry_into_browser", R"({"id": "gemini", "text": "x"})"), "false");
  EXPECT_EQ(ops(), (std::vector<std::string>{"open_in_browser"}));
  EXPECT_TRUE(clock.sleeps().empty());
  // The paste keys could not be made.
  ports.shell.set_open_result({});
  ports.shell.queue_focused_address("https://gemini.google.com/app");
  ports.shell.set_paste_result(false);
  EXPECT_EQ(resolved("carry_into_browser", R"({"id": "gemini", "text": "x"})"), "false");
  EXPECT_EQ(ops().back(), "paste_text");
  // Arguments are checked first.
  std::optional<Answer> bad = call_and_wait(*router, "carry_into_browser", R"({"id": "gemini"})");
  EXPECT_FALSE(bad->resolved);
}

}  // namespace
}  // namespace vorn::commands
