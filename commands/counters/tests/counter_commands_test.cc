// The usage-counter commands through the router on a real index: the switch,
// what switching off removes and keeps, which setup steps count, and the
// answers without an index.
#include "commands/counters/counter_commands.h"

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

// `home` is declared first, so it is constructed before the ports and context. The router serves
// only the counter commands, while `db` is a second connection used to read the rows directly.
class CounterCommands : public ::testing::Test {
 protected:
  CounterCommands() {
    CommandTable table;
    register_counter_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
    db = open_index();
  }

  // Fails the test when the command is unknown or rejected, yet still returns an empty string so
  // the caller can continue.
  std::string resolved(std::string_view name, std::string args = "{}") {
    std::optional<Answer> a = call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }
  // Each counted row as "name/detail/count".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // Ordering by id gives the rows in the order they were counted.
    Stmt st = db->prepare("SELECT name, detail, count FROM counted ORDER BY id");
    while (st.next())
      out.push_back(st.text(0) + "/" + st.text(1) + "/" + std::to_string(st.int64(2)));
    return out;
  }

  testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
};

TEST_F(CounterCommands, NothingIsCountedUntilSwitchedOn) {
  EXPECT_EQ(resolved("counting"), "false");
  EXPECT_EQ(resolved("count_setup_step", R"({"step": "browse"})"), "null");
  EXPECT_EQ(resolved("count_ready"), "null");
  EXPECT_TRUE(rows().empty());

  EXPECT_EQ(resolved("set_counting", R"({"on": true})"), "true");
  EXPECT_EQ(settings_get(*db, "telemetry.enabled"), "yes");
  EXPECT_EQ(resolved("counting"), "true");
  EXPECT_EQ(resolved("count_setup_step", R"({"step": "browse"})"), "null");
  EXPECT_EQ(resolved("count_ready"), "null");
  // One row per call, in call order; the ready event carries an empty detail.
  EXPECT_EQ(rows(), (std::vector<std::string>{"setup/browse/0", "ready//0"}));
}

// Matching is exact: a different case, a leading or trailing space, an empty string, free text or
// a trailing newline each add nothing.
TEST_F(CounterCommands, OnlyTheSevenStepNamesCount) {
  resolved("set_counting", R"({"on": true})");
  for (const char* step :
       {"Browse", "browse ", " pill", "PILL", "", "my secret project notes", "signin\n"})
    EXPECT_EQ(resolved("count_setup_step", json_dump(json{{"step", step}})), "null") << step;
  EXPECT_TRUE(rows().empty());
  // Counting every name in `kSetupSteps` yields one row each, in that list's order.
  for (std::string_view step : kSetupSteps)
    resolved("count_setup_step", json_dump(json{{"step", step}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"setup/signin/0", "setup/sources/0", "setup/pill/0",
                                              "setup/handover/0", "setup/notifications/0",
                                              "setup/browse/0", "setup/discover/0"}));
  // A step that is not a string is an argument error, as for any command.
  std::optional<Answer> bad = call_and_wait(*router, "count_setup_step", R"({"step": 3})");
  // The type is checked by the router's argument parsing before the body runs, so no row is added
  // either.
  EXPECT_EQ(bad->text,
            "invalid args `step` for command `count_setup_step`: invalid type: integer `3`, "
            "expected a string");
}

TEST_F(CounterCommands, SwitchingOffEmptiesTheQueueAndKeepsTheInstallId) {
  resolved("set_counting", R"({"on": true})");
  // The id is written by hand so the test can show that switching off keeps it.
  ASSERT_TRUE(settings_set(*db, "telemetry.install", "0123456789abcdef0123456789abcdef"));
  resolved("count_ready");
  resolved("count_ready");
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(resolved("set_counting", R"({"on": false})"), "true");
  EXPECT_EQ(settings_get(*db, "telemetry.enabled"), "no");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(settings_get(*db, "telemetry.install"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(resolved("counting"), "false");
  // With counting off, a later event adds nothing.
  resolved("count_ready");
  EXPECT_TRUE(rows().empty());
}

TEST_F(CounterCommands, CountedEventsListsTheEightKindsInOrder) {
  std::optional<json> list = parse_json(resolved("counted_events"));
  ASSERT_TRUE(list && list->is_array());
  // Must match the number of kinds `usage_event_kinds` returns; a new kind changes this count and
  // the names below.
  ASSERT_EQ(list->size(), 8u);
  std::vector<std::string> names;
  for (const json& pair : *list) {
    ASSERT_TRUE(pair.is_array() && pair.size() == 2 && pair[1].is_string());
    names.push_back(pair[0].get<std::string>());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"opened", "setup", "ready", "handed_over", "memory_taken",
                                      "connected", "indexed", "assistant_stopped"}));
  EXPECT_EQ((*list)[0][1], "Vorn was opened.");
}

// Counting is switched on first through the real index. With `NoIndex`, switching off answers
// false and the stored setting stays "yes".
TEST_F(CounterCommands, WithoutAnIndex) {
  resolved("set_counting", R"({"on": true})");
  NoIndex none;
  context.index = &none;
  EXPECT_EQ(resolved("counting"), "false");
  EXPECT_EQ(resolved("set_counting", R"({"on": false})"), "false");
  EXPECT_EQ(resolved("count_setup_step", R"({"step": "pill"})"), "null");
  EXPECT_EQ(resolved("count_ready"), "null");
  // `counted_events` needs no index; only its first 30 characters, the first pair, are compared.
  EXPECT_EQ(resolved("counted_events").substr(0, 30), R"([["opened","Vorn was opened."])");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(settings_get(*db, "telemetry.enabled"), "yes");
}

}  // namespace
}  // namespace vorn::commands
