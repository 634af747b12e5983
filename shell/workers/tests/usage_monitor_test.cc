// The usage-limit monitor's pass over a real index built from agent
// transcripts in a throw-away home: one stop leads to one report (relayed or
// pointed at with the pill), never two; counters carry their numbers; a pass
// that changed nothing detects nothing; the embedding catch-up keeps its
// budget; the thread retries an index it cannot open.
#include "shell/workers/usage_monitor.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/launch/fake_terminal_launcher.h"
#include "platform/notifications/fake_notifier.h"
#include "platform/system/fake_clock.h"
#include "tests/models/test_models.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// A monotonic clock that moves one second at each reading.
class SteppingClock : public platform::ManualClock {
 public:
  int64_t monotonic_ms() override {
    advance_ms(1000);
    return platform::ManualClock::monotonic_ms();
  }
};

class UsageMonitor : public ::testing::Test {
 protected:
  UsageMonitor() {
    unsetenv("VORN_RELAY_AGENT");
    project = home.at("src/it's app");
    fs::create_directories(project);
    fixtures::claude_limit_session(home, "stopped-1", project, "Make the parser strict");
    db = open_index();
    settings_set(*db, "telemetry.enabled", "yes");
  }
  ~UsageMonitor() override { unsetenv("VORN_RELAY_AGENT"); }

  MonitorContext context(platform::Clock& with_clock) {
    return MonitorContext{
        .state = state,
        .events = events,
        .notifier = notifier,
        .clock = with_clock,
        .terminal = terminal,
        .commands = commands_context,
        .expand_pill = [this] { expanded++; },
        .embedding_model = [this] { return model.get(); },
    };
  }
  MonitorPassReport pass() { return monitor_pass(*db, context(clock)); }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : events.events()) out.push_back(e.name);
    return out;
  }
  std::vector<std::string> counted() {
    std::vector<std::string> out;
    Stmt st = db->prepare("SELECT name, count FROM counted ORDER BY id");
    while (st.next()) out.push_back(st.text(0) + "/" + std::to_string(st.int64(1)));
    return out;
  }
  std::vector<std::string> relay_files() const {
    std::vector<std::string> out;
    std::string dir = home.at(".local/share/app.vorn.desktop/relay");
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Another conversation appears, so the next pass changes something.
  void another_conversation(const std::string& id) {
    fixtures::claude_file(home, id,
                          fixtures::jl(fixtures::claude_user("Another task", "2026-03-01T09:00:00.000Z", project)) +
                              fixtures::jl({{"type", "custom-title"}, {"customTitle", "Another"}, {"sessionId", id}}));
  }

  testing::TempHome home;
  std::string project;
  std::optional<Db> db;
  AppState state;
  commands::RecordingEventSink events;
  platform::RecordingNotifier notifier;
  platform::RecordingTerminalLauncher terminal;
  platform::ManualClock clock{1'772'445'000'777};
  commands::HeadlessPorts ports;
  commands::CommandContext commands_context = ports.context();
  EmbeddingModelPtr model;
  int expanded = 0;
};

TEST_F(UsageMonitor, RelayOffPointsThePillAtTheStopOnce) {
  MonitorPassReport first = pass();
  EXPECT_GT(first.indexed, 0);
  EXPECT_TRUE(first.stopped);
  EXPECT_FALSE(first.relayed);
  EXPECT_EQ(state.aim(), "stopped-1");
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"vorn:changed", "vorn:stopped"}));
  EXPECT_EQ(events.events()[1].payload,
            R"({"session_id":"stopped-1","source":"claude-code","title":"Make the parser strict","project":")" +
                project + R"("})");
  ASSERT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(notifier.posted()[0].title, "Claude Code hit its limit");
  EXPECT_EQ(notifier.posted()[0].body, "Make the parser strict is ready to carry on somewhere else.");
  // Session count, then the stopped session's active minutes.
  EXPECT_EQ(counted(), (std::vector<std::string>{"indexed/1", "assistant_stopped/30"}));

  // Nothing changed: no detection at all.
  state.set_aim(std::nullopt);
  MonitorPassReport second = pass();
  EXPECT_EQ(second.indexed, 0);
  EXPECT_FALSE(second.stopped);
  // Something else changed: the stop is not reported again.
  another_conversation("later-1");
  MonitorPassReport third = pass();
  EXPECT_GT(third.indexed, 0);
  EXPECT_FALSE(third.stopped);
  EXPECT_EQ(state.aim(), std::nullopt);
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"vorn:changed", "vorn:stopped", "vorn:changed"}));
  EXPECT_TRUE(relay_files().empty());
}

TEST_F(UsageMonitor, RelayOnHandsTheConversationToTheAgentOnce) {
  settings_set(*db, "relay_to_codex", "on");
  setenv("VORN_RELAY_AGENT", "/opt/agents/codex", 1);
  MonitorPassReport first = pass();
  EXPECT_TRUE(first.relayed);
  EXPECT_EQ(relay_files(), (std::vector<std::string>{"1772445000777.command", "1772445000777.md"}));
  ASSERT_EQ(terminal.opened().size(), 1u);
  EXPECT_EQ(terminal.opened()[0], home.at(".local/share/app.vorn.desktop/relay/1772445000777.command"));
  EXPECT_EQ(state.aim(), std::nullopt);
  EXPECT_EQ(expanded, 0);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"vorn:changed", "vorn:stopped"}));
  ASSERT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(notifier.posted()[0].body, "Make the parser strict is carrying on in Codex, in a terminal.");

  another_conversation("later-1");
  pass();
  pass();
  EXPECT_EQ(terminal.opened().size(), 1u);
  EXPECT_EQ(relay_files().size(), 2u);
}

TEST_F(UsageMonitor, AFailedRelayFallsBackToThePill) {
  settings_set(*db, "relay_to_codex", "on");
  setenv("VORN_RELAY_AGENT", "/opt/agents/codex", 1);
  fs::remove_all(project);
  MonitorPassReport first = pass();
  EXPECT_TRUE(first.stopped);
  EXPECT_FALSE(first.relayed);
  EXPECT_TRUE(relay_files().empty());
  EXPECT_TRUE(terminal.opened().empty());
  EXPECT_EQ(state.aim(), "stopped-1");
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(notifier.posted()[0].body, "Make the parser strict is ready to carry on somewhere else.");
}

TEST_F(UsageMonitor, TheEmbeddingCatchUpKeepsItsBudget) {
  model = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(model, nullptr);
  std::string lines;
  for (int i = 0; i < 12; i++) {
    std::string ts = "2026-03-01T09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00.000Z";
    lines += fixtures::jl(fixtures::claude_user("step " + std::to_string(i) + " of the long task", ts, project));
  }
  lines += fixtures::jl({{"type", "custom-title"}, {"customTitle", "Long"}, {"sessionId", "long-1"}});
  fixtures::claude_file(home, "long-1", lines);
  // Each reading of the monotonic clock moves it by 1 s: the 5 s budget
  // allows a handful of turns, and the next passes go on.
  SteppingClock stepping;
  MonitorPassReport first = monitor_pass(*db, context(stepping));
  EXPECT_TRUE(first.embedded.cut_short);
  EXPECT_GE(first.embedded.turns, 1u);
  EXPECT_LE(first.embedded.turns, 6u);
  // An unchanged index still gets its catch-up (and its counter upload): a
  // pass with time to spare finishes every conversation.
  MonitorPassReport rest = monitor_pass(*db, context(clock));
  EXPECT_EQ(rest.indexed, 0);
  EXPECT_FALSE(rest.embedded.cut_short);
  Stmt st = db->prepare("SELECT COUNT(*) FROM vectored");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 2);
  EXPECT_EQ(monitor_pass(*db, context(clock)).embedded.turns, 0u);
}

// An index that opens only after some tries.
class FlakyIndex : public commands::IndexOpener {
 public:
  explicit FlakyIndex(int failures) : failures_(failures) {}
  std::optional<Db> open() override {
    if (failures_-- > 0) return std::nullopt;
    return open_index();
  }

 private:
  int failures_;
};

TEST_F(UsageMonitor, TheThreadRetriesTheIndexWithGrowingPauses) {
  FlakyIndex index(3);
  std::vector<int64_t> pauses;
  WorkerPause pause = [&](int64_t ms) {
    pauses.push_back(ms);
    return pauses.size() < 6;  // asked to stop at the sixth pause
  };
  run_usage_monitor(context(clock), index, pause);
  EXPECT_EQ(pauses, (std::vector<int64_t>{3000, 5000, 10000, 20000, 90000, 90000}));
  // "opened", then the two passes' counters.
  std::vector<std::string> rows = counted();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "opened/0");
  EXPECT_EQ(notifier.posted().size(), 1u);

  // Stopped while waiting for the index: returns without a pass.
  FlakyIndex never(1000);
  std::vector<int64_t> waits;
  run_usage_monitor(context(clock), never, [&](int64_t ms) {
    waits.push_back(ms);
    return waits.size() < 12;
  });
  EXPECT_EQ(waits.back(), kIndexRetryLongestMs);
}

}  // namespace
}  // namespace vorn::shell
