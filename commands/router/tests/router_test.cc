// The router's frame with bodies of its own: which thread runs what, that
// every call taken is answered exactly once (also when a body throws, a reply
// throws, or the router goes away), that bodies which wait for seconds do not
// hold up the others, and that untrusted argument text is only ever rejected.
#include "commands/router/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/ports/headless_ports.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

using namespace std::chrono_literals;

// ports is declared before context, so it is built first and context can be taken from it, because
// members are initialised in the order they are declared.
class RouterTest : public ::testing::Test {
 protected:
  testing::TempHome home;  // the bodies here never open the index; should one, not the real one
  HeadlessPorts ports;
  CommandContext context = ports.context();
};

// A name outside the catalogue makes call() return false and the reply is never invoked;
// call_and_wait gives nullopt for it.
TEST_F(RouterTest, UnknownNamesAreReleasedUnanswered) {
  CommandTable table;
  Router router(std::move(table), context);
  for (const char* name : {"Brief_status", "brief_status ", "brief", "", "Command"}) {
    bool replied = false;
    EXPECT_FALSE(router.call(name, "{}", [&](Answer) { replied = true; })) << name;
    EXPECT_FALSE(replied);
    EXPECT_EQ(call_and_wait(router, name, "{}"), std::nullopt);
  }
  // The name is put into the message as it came, so the trailing space shows as two spaces before
  // "not found".
  EXPECT_EQ(command_not_found("brief_status "), "Command brief_status  not found");
}

// move_pill runs inside call() on the test's own thread, while set_brief is queued to a worker.
TEST_F(RouterTest, SyncRunsInsideTheCallAsyncOnAWorker) {
  CommandTable table;
  std::thread::id sync_thread, async_thread;
  table.add("move_pill", [&](const CommandArgs& a, const CommandContext&) -> BodyResult {
    sync_thread = std::this_thread::get_id();
    // The answer follows the body's own key order (dx, then dy), not the order of the argument
    // text. number() yields a double, so the 2 that came in is written back as 2.0.
    return ordered_json{{"dx", a.number("dx")}, {"dy", a.number("dy")}};
  });
  table.add("set_brief", [&](const CommandArgs& a, const CommandContext&) -> BodyResult {
    async_thread = std::this_thread::get_id();
    return a.boolean("on");
  });
  Router router(std::move(table), context);

  std::optional<Answer> sync;
  EXPECT_TRUE(
      router.call("move_pill", R"({"dy": 2, "dx": 1.5, "z": 0})", [&](Answer a) { sync = a; }));
  ASSERT_TRUE(sync);  // answered before call() returned
  EXPECT_TRUE(sync->resolved);
  EXPECT_EQ(sync->text, R"({"dx":1.5,"dy":2.0})");
  EXPECT_EQ(sync_thread, std::this_thread::get_id());

  // call_and_wait blocks the test thread until a worker has answered, so the body has run by the
  // time the thread ids are compared.
  std::optional<Answer> async = call_and_wait(router, "set_brief", R"({"on": true})");
  ASSERT_TRUE(async);
  EXPECT_EQ(async->text, "true");
  EXPECT_NE(async_thread, std::this_thread::get_id());
}

// A body's error text comes back unchanged as a rejection (resolved is false). The loop below
// shows that a bad argument is rejected before any body runs.
TEST_F(RouterTest, ErrorTextsRejectUnchangedAndBadArgumentsNeverReachTheBody) {
  CommandTable table;
  std::atomic<int> ran = 0;
  table.add("set_brief", [&](const CommandArgs&, const CommandContext&) -> BodyResult {
    ran++;
    return std::unexpected("Could not open the index.");
  });
  table.add("finish_intro", [&](const CommandArgs&, const CommandContext&) -> BodyResult {
    ran++;
    return nullptr;
  });
  Router router(std::move(table), context);
  std::optional<Answer> a = call_and_wait(router, "set_brief", R"({"on": false})");
  EXPECT_FALSE(a->resolved);
  EXPECT_EQ(a->text, "Could not open the index.");
  EXPECT_EQ(ran, 1);

  // The cases cover a missing key, a wrong type, text that is not JSON, unbalanced brackets, 600
  // levels of valid but too deeply nested JSON, and a null where finish_intro needs a typed value.
  // All of them must be rejected with the "invalid args" prefix.
  struct Case {
    const char* name;
    std::string args;
  } bad[] = {
      {"set_brief", "{}"},
      {"set_brief", R"({"on": "yes"})"},
      {"set_brief", "not json"},
      {"set_brief", std::string(100000, '[')},
      {"set_brief",
       std::string(600, '[') + std::string(600, ']')},  // JSON, but nested too deep to read
      {"finish_intro", R"({"skipped": null})"},
  };
  for (const Case& c : bad) {
    std::optional<Answer> got = call_and_wait(router, c.name, c.args);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->resolved) << c.args.substr(0, 40);
    EXPECT_TRUE(got->text.starts_with("invalid args `")) << got->text;
  }
  // ran is still 1 after all these calls: no rejected call ever reached a body.
  EXPECT_EQ(ran, 1);
}

// With an empty table no command has a body, so each answers its catalogue fallback, a rejection
// if that fallback is a fallback_error. The arguments are still decoded first.
TEST_F(RouterTest, CommandsWithoutBodiesAnswerTheirFallback) {
  Router router(CommandTable(), context);
  struct Case {
    const char* name;
    const char* args;
    bool resolved;
    const char* text;
  } cases[] = {
      {"brief_status", "[]", true, "true"},
      {"index_stats", "{}", true, "[0,0]"},
      {"open_at_login", "{}", true, "false"},
      {"import_export", R"({"json": "[]"})", false, "The import stopped unexpectedly."},
      // Arguments are still read first: a bad one is rejected, not answered with the fallback.
      {"import_export", "{}", false,
       "invalid args `json` for command `import_export`: command import_export missing required "
       "key json"},
  };
  for (const Case& c : cases) {
    std::optional<Answer> got = call_and_wait(router, c.name, c.args);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->resolved, c.resolved) << c.name;
    EXPECT_EQ(got->text, c.text) << c.name;
  }
}

// A body that throws, whether a std::exception or a bare int, gets its command's fallback.
// hand_over_into's fallback is a fallback_error, so it comes back as a rejection.
TEST_F(RouterTest, ABodyThatThrowsGetsTheFallbackAndTheProcessGoesOn) {
  CommandTable table;
  auto thrower = [](const CommandArgs&, const CommandContext&) -> BodyResult {
    throw std::runtime_error("boom");
  };
  table.add("brief_status", thrower);
  table.add("extension_status", thrower);
  table.add("hand_over_into", thrower);
  table.add("native_glass", thrower);
  table.add("counted_events",
            [](const CommandArgs&, const CommandContext&) -> BodyResult { throw 42; });
  Router router(std::move(table), context);
  EXPECT_EQ(call_and_wait(router, "brief_status", "{}")->text, "true");
  EXPECT_EQ(call_and_wait(router, "extension_status", "{}")->text,
            R"({"connected":false,"secondsAgo":null})");
  EXPECT_EQ(call_and_wait(router, "counted_events", "{}")->text, "[]");
  std::optional<Answer> sync;
  // native_glass is synchronous, so sync has been set by the time call() returns and can be read
  // without waiting.
  router.call("native_glass", "{}", [&](Answer a) { sync = a; });
  EXPECT_EQ(sync->text, "false");
  std::optional<Answer> rejected = call_and_wait(
      router, "hand_over_into",
      R"({"sessionId": "s", "source": "c", "resumePoint": "", "when": "", "project": "", "assistant": "chatgpt"})");
  EXPECT_FALSE(rejected->resolved);
  EXPECT_EQ(rejected->text, "Could not read that conversation.");
}

// Replies that throw, both the 50 asynchronous ones and a synchronous one, must not stop later
// calls from being answered.
TEST_F(RouterTest, AReplyThatThrowsIsDroppedAndTheRouterCarriesOn) {
  CommandTable table;
  table.add("set_brief", [](const CommandArgs& a, const CommandContext&) -> BodyResult {
    return a.boolean("on");
  });
  Router router(std::move(table), context);
  std::atomic<int> replies = 0;
  for (int i = 0; i < 50; i++)
    router.call("set_brief", R"({"on": true})", [&](Answer) {
      replies++;
      throw std::runtime_error("the window is gone");
    });
  bool sync_replied = false;
  router.call("hide_pill", "{}", [&](Answer) {
    sync_replied = true;
    throw std::runtime_error("the window is gone");
  });
  // hide_pill's reply ran inside call() even though it then threw.
  EXPECT_TRUE(sync_replied);
  EXPECT_EQ(call_and_wait(router, "set_brief", R"({"on": false})")->text, "false");
  while (replies < 50) std::this_thread::sleep_for(1ms);
}

// With 4 workers, 10,000 queued calls are each answered exactly once. The even-numbered calls
// throw and fall back to set_brief's fallback, "false", which is the same text a resolved false
// would give. answered is declared outside the block so it outlives the router whose destructor
// answers the rest.
TEST_F(RouterTest, TenThousandCallsInFlightAreEachAnsweredOnce) {
  constexpr int kCalls = 10000;
  std::vector<std::atomic<int>> answered(kCalls);
  {
    CommandTable table;
    table.add("set_brief", [](const CommandArgs& a, const CommandContext&) -> BodyResult {
      if (!a.boolean("on")) throw std::runtime_error("every other one fails");
      return true;
    });
    Router router(std::move(table), context, {.workers = 4});
    for (int i = 0; i < kCalls; i++) {
      std::string args = i % 2 ? R"({"on": true})" : R"({"on": false})";
      ASSERT_TRUE(router.call("set_brief", args, [&answered, i](Answer a) {
        EXPECT_EQ(a.text, i % 2 ? "true" : "false");
        answered[i]++;
      }));
    }
    // Destroying the router answers everything it has taken.
  }
  // This check runs only after the block has closed, so every answer it counts was given either
  // before or during the router's destruction.
  for (int i = 0; i < kCalls; i++) ASSERT_EQ(answered[i].load(), 1) << i;
}

// 6 waiting calls share 4 waiting threads. Exactly 4 bodies start and 2 stay queued, yet 20 quick
// calls still complete on the 2 ordinary workers. Leaving the block destroys the router, which
// waits for all 6 to be answered.
TEST_F(RouterTest, BodiesThatWaitDoNotHoldUpTheOthers) {
  CommandTable table;
  std::latch release(1);
  std::atomic<int> waiting = 0;
  table.add("carry_into_browser", [&](const CommandArgs&, const CommandContext&) -> BodyResult {
    waiting++;
    release.wait();
    return true;
  });
  table.add("brief_status",
            [](const CommandArgs&, const CommandContext&) -> BodyResult { return true; });
  std::atomic<int> carried = 0;
  {
    Router router(std::move(table), context, {.workers = 2, .waiting_workers = 4});
    // More waiting calls than there are threads for them.
    for (int i = 0; i < 6; i++)
      router.call("carry_into_browser", R"({"id": "chatgpt", "text": "hi"})", [&](Answer a) {
        EXPECT_EQ(a.text, "true");
        carried++;
      });
    while (waiting < 4) std::this_thread::sleep_for(1ms);
    // Every waiting thread is taken; ordinary calls still go through.
    for (int i = 0; i < 20; i++)
      EXPECT_EQ(call_and_wait(router, "brief_status", "{}")->text, "true");
    // No waiting body can have answered yet, because all of them block on the latch until
    // count_down.
    EXPECT_EQ(carried, 0);
    release.count_down();
  }
  EXPECT_EQ(carried, 6);
}

// A 10 MiB string sent as JSON text reaches the body whole; the answer is its length written in
// decimal.
TEST_F(RouterTest, LargeTextsReachTheBodyWhole) {
  CommandTable table;
  table.add("import_export", [](const CommandArgs& a, const CommandContext&) -> BodyResult {
    return a.string("json").size();
  });
  Router router(std::move(table), context);
  std::string text(10 * 1024 * 1024, 'x');
  std::optional<Answer> got =
      call_and_wait(router, "import_export", json_dump(json{{"json", text}}));
  EXPECT_EQ(got->text, std::to_string(text.size()));
}

}  // namespace
}  // namespace vorn::commands
