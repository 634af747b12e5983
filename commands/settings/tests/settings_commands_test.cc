// The capture-status and settings commands through the router, on a real
// index in a throw-away home, with a clock the test sets.
#include "commands/settings/settings_commands.h"

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "platform/system/fake_clock.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands() {
    // The manual clock is placed in the context before the router is built from that context.
    context.clock = &clock;
    CommandTable table;
    register_settings_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
    // This is a separate connection that the tests use to seed and inspect settings rows directly,
    // bypassing the commands.
    db = open_index();
  }

  Answer call(std::string_view name, std::string args = "{}") {
    std::optional<Answer> a = call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a) << name;
    // A call that never answers fails the expectation and becomes a rejection, so the checks after
    // it still run.
    return a.value_or(Answer::reject("not found"));
  }
  std::string resolved(std::string_view name, std::string args = "{}") {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.resolved) << name << ": " << a.text;
    return a.text;
  }
  std::optional<std::string> setting(const char* key) { return settings_get(*db, key); }
  // Passing nullopt deletes the row, so a case can cover an absent setting as well as a stored
  // text.
  void put(const std::string& key, std::optional<std::string> value) {
    if (value)
      ASSERT_TRUE(settings_set(*db, key, *value));
    else
      settings_delete(*db, key);
  }

  testing::TempHome home;
  HeadlessPorts ports;
  platform::ManualClock clock;
  // This is initialized from ports, which is declared earlier and so already constructed; moving
  // ports below this member would read an unconstructed object.
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
};

TEST_F(SettingsCommands, ExtensionStatusReadsTheStoredSecondsStrictly) {
  // With the clock at 1,700,000,100, a stored 1700000000 gives 100 seconds; strict reading accepts
  // the leading plus but rejects spaces, exponents and values out of range.
  clock.set_wall_secs(1'700'000'100);
  struct Case {
    std::optional<std::string> seen;
    const char* want;
  } cases[] = {
      {std::nullopt, R"({"connected":false,"secondsAgo":null})"},
      {"", R"({"connected":false,"secondsAgo":null})"},
      {"+", R"({"connected":false,"secondsAgo":null})"},
      {"-", R"({"connected":false,"secondsAgo":null})"},
      {" 1700000000", R"({"connected":false,"secondsAgo":null})"},
      {"1700000000 ", R"({"connected":false,"secondsAgo":null})"},
      {"1.7e9", R"({"connected":false,"secondsAgo":null})"},
      {"soon", R"({"connected":false,"secondsAgo":null})"},
      {"99999999999999999999", R"({"connected":false,"secondsAgo":null})"},
      {"+1700000000", R"({"connected":true,"secondsAgo":100})"},
      {"1700000100", R"({"connected":true,"secondsAgo":0})"},
      {"1700000160", R"({"connected":true,"secondsAgo":-60})"},  // ahead of the clock
      {"-5", R"({"connected":true,"secondsAgo":1700000105})"},
      {"0", R"({"connected":true,"secondsAgo":1700000100})"},
      // So far in the past that the difference leaves the 64-bit range: held at its end.
      {"-9223372036854775808", R"({"connected":true,"secondsAgo":9223372036854775807})"},
  };
  // Every case overwrites the same row, so each answer reflects only that case's stored text.
  for (const Case& c : cases) {
    put("extension_seen", c.seen);
    EXPECT_EQ(resolved("extension_status"), c.want) << (c.seen ? *c.seen : "(absent)");
  }
}

TEST_F(SettingsCommands, StaleSourcesListsRecentReportsInTableOrder) {
  // Today is day 20000, so the cutoff is 19997: 19997 is listed, 19996 is not, and days ahead of
  // today always pass the cutoff.
  clock.set_wall_secs(20000LL * 86400 + 3600);  // day 20,000
  struct Case {
    std::optional<std::string> gemini;
    bool listed;
  } cases[] = {
      {"19997", true},   {"19996", false},      {"20000", true}, {"20005", true},  // ahead of today
      {"+19998", true},  {"-19998", false},     {"word", false}, {"", false},
      {" 19999", false}, {std::nullopt, false},
  };
  for (const Case& c : cases) {
    put("stale:gemini", c.gemini);
    EXPECT_EQ(resolved("stale_sources"), c.listed ? R"(["gemini"])" : "[]")
        << (c.gemini ? *c.gemini : "(absent)");
  }
  // Reported in another order, answered in the table's; ids outside it never.
  put("stale:gemini", std::nullopt);
  // claude-web is written before chatgpt, yet the answer follows the table's order, and neither
  // the capitalized Gemini key nor perplexity appears in it.
  put("stale:claude-web", "20000");
  put("stale:chatgpt", "19999");
  put("stale:perplexity", "20000");
  put("stale:Gemini", "20000");
  EXPECT_EQ(resolved("stale_sources"), R"(["chatgpt","claude-web"])");

  // Before day 3 every report counts.
  clock.set_wall_secs(86400 + 5);
  // At 86405 seconds today is day 1, below kStaleDays, so the cutoff is 0 and a day-0 report
  // counts; the later-dated rows still pass the cutoff.
  put("stale:grok", "0");
  EXPECT_EQ(resolved("stale_sources"), R"(["chatgpt","claude-web","grok"])");
}

TEST_F(SettingsCommands, ReadsBrowsersIsDecidedOnceThenSwitched) {
  // No browser conversation indexed: decided off, and kept.
  EXPECT_EQ(resolved("reads_browsers"), "false");
  // The first read itself stores the decision, so later reads no longer depend on what is indexed.
  EXPECT_EQ(setting("reads_browsers"), "0");
  EXPECT_EQ(resolved("set_reads_browsers", R"({"on": true})"), "null");
  EXPECT_EQ(setting("reads_browsers"), "1");
  EXPECT_EQ(resolved("reads_browsers"), "true");
  EXPECT_EQ(resolved("set_reads_browsers", R"({"on": false})"), "null");
  EXPECT_EQ(setting("reads_browsers"), "0");
  EXPECT_EQ(resolved("reads_browsers"), "false");

  // With a browser conversation indexed, an absent row is decided on.
  put("reads_browsers", std::nullopt);
  Session browser;
  browser.session_id = "c1";
  browser.source = "chatgpt";
  browser.turns = 1;
  // A session whose source is chatgpt is the browser conversation that turns an absent row into
  // on.
  ASSERT_TRUE(put_session(*db, browser));
  EXPECT_EQ(resolved("reads_browsers"), "true");
  EXPECT_EQ(setting("reads_browsers"), "1");
}

TEST_F(SettingsCommands, BriefStatusAndSetBrief) {
  struct Case {
    std::optional<std::string> stored;
    const char* want;
  } cases[] = {
      {std::nullopt, "true"}, {"1", "true"}, {"0", "false"}, {"yes", "false"}, {"", "false"}};
  for (const Case& c : cases) {
    put("ambient_brief", c.stored);
    EXPECT_EQ(resolved("brief_status"), c.want) << (c.stored ? *c.stored : "(absent)");
  }
  // set_brief answers whether the write succeeded, not the new value, so turning the brief off
  // still answers true.
  EXPECT_EQ(resolved("set_brief", R"({"on": false})"), "true");
  EXPECT_EQ(setting("ambient_brief"), "0");
  EXPECT_EQ(resolved("brief_status"), "false");
  EXPECT_EQ(resolved("set_brief", R"({"on": true, "extra": "ignored"})"), "true");
  EXPECT_EQ(setting("ambient_brief"), "1");
}

TEST_F(SettingsCommands, BadArgumentsStoreNothing) {
  put("ambient_brief", "0");
  put("reads_browsers", "0");
  // A missing key, a wrongly typed value and a non-object body are all rejected before anything is
  // written.
  for (const char* args : {"{}", R"({"on": "yes"})", R"({"on": 1})", R"({"on": null})", "[true]"}) {
    EXPECT_FALSE(call("set_brief", args).resolved) << args;
    EXPECT_FALSE(call("set_reads_browsers", args).resolved) << args;
  }
  EXPECT_EQ(call("set_brief", "{}").text,
            "invalid args `on` for command `set_brief`: command set_brief missing required key on");
  // The type wording here is the one describe_unexpected_value produces for a string.
  EXPECT_EQ(call("set_brief", R"({"on": "yes"})").text,
            "invalid args `on` for command `set_brief`: invalid type: string \"yes\", expected a "
            "boolean");
  EXPECT_EQ(setting("ambient_brief"), "0");
  EXPECT_EQ(setting("reads_browsers"), "0");
}

TEST_F(SettingsCommands, OppositeSwitchesSentTogetherBothResolve) {
  // Twenty rounds vary the interleaving; each write must succeed and leave one of the two values,
  // never an empty or absent row.
  for (int round = 0; round < 20; round++) {
    std::optional<Answer> on, off;
    std::thread a([&] { on = call_and_wait(*router, "set_brief", R"({"on": true})"); });
    std::thread b([&] { off = call_and_wait(*router, "set_brief", R"({"on": false})"); });
    a.join();
    b.join();
    EXPECT_EQ(on->text, "true");
    EXPECT_EQ(off->text, "true");
    std::optional<std::string> stored = setting("ambient_brief");
    EXPECT_TRUE(stored == "1" || stored == "0");
  }
}

TEST_F(SettingsCommands, WithoutAnIndexEachAnswersItsDefault) {
  // NoIndex makes every open() fail, so each command falls back: brief_status answers true,
  // set_brief false and set_reads_browsers null.
  NoIndex none;
  context.index = &none;
  EXPECT_EQ(resolved("extension_status"), R"({"connected":false,"secondsAgo":null})");
  EXPECT_EQ(resolved("stale_sources"), "[]");
  EXPECT_EQ(resolved("reads_browsers"), "false");
  EXPECT_EQ(resolved("set_reads_browsers", R"({"on": true})"), "null");
  EXPECT_EQ(resolved("brief_status"), "true");
  EXPECT_EQ(resolved("set_brief", R"({"on": false})"), "false");
  // Nothing reached the real index.
  EXPECT_EQ(setting("reads_browsers"), std::nullopt);
  EXPECT_EQ(setting("ambient_brief"), std::nullopt);
}

}  // namespace
}  // namespace vorn::commands
