// The brief-and-carry watcher: when to carry a grab (the timing table), what
// a carry and a brief do on a focused new chat, pages examined once, and the
// one-time clean-up of page furniture.
#include "shell/workers/ambient_watcher.h"

#include <gtest/gtest.h>

#include "capture/indexing/indexing_pass.h"
#include "commands/ports/recording_events.h"
#include "index/fingerprints.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "platform/input/fake_clipboard.h"
#include "platform/input/fake_key_sender.h"
#include "platform/notifications/fake_notifier.h"
#include "platform/system/fake_clock.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

TEST(ChoosePageAction, Table) {
  const int64_t at = 1'000'000;
  LastGrab grab{.path = "/d/grab.md", .from_label = "Claude Code", .grabbed_at_ms = at, .change_count = 7};
  struct Case {
    std::optional<LastGrab> grab;
    int64_t count;
    int64_t now;
    bool brief;
    PageAction action;
  };
  const std::vector<Case> cases = {
      {grab, 7, at + 170'000, true, PageAction::kCarry},
      {grab, 7, at + 180'000, false, PageAction::kCarry},  // 180 s exactly still counts
      {grab, 7, at + 180'001, true, PageAction::kBrief},
      {grab, 7, at + 181'000, false, PageAction::kSkip},
      {grab, 8, at + 1'000, true, PageAction::kBrief},  // something else was copied
      {grab, 8, at + 1'000, false, PageAction::kSkip},
      {grab, 7, at - 5'000, false, PageAction::kCarry},  // a clock before the grab: age 0
      {std::nullopt, 0, at, true, PageAction::kBrief},
      {std::nullopt, 0, at, false, PageAction::kSkip},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(choose_page_action(c.grab, c.count, c.now, c.brief), c.action) << "case " << i;
  }
}

class Watcher : public ::testing::Test {
 protected:
  Watcher() {
    project = home.at("src/app");
    std::filesystem::create_directories(project);
    fixtures::claude_limit_session(home, "worked-1", project, "Make the parser strict");
    db = open_index();
    index_pass(*db);
    clock.advance_ms(500'000);
    // The focused page takes what is pasted at once.
    keys.on_post([this](const platform::KeyStroke&) { clipboard.fetch(platform::kFocusedClient); });
  }

  WatcherContext context() {
    return WatcherContext{
        .state = state,
        .events = events,
        .notifier = notifier,
        .clock = clock,
        .clipboard = clipboard,
        .keys = keys,
        .capture_screen = [this](Db&) { return screen; },
        .focused_page_address = [this] { return focused; },
    };
  }
  void pass() { watcher_pass(*db, context(), watcher); }
  // A grab made `age_ms` ago, with the clipboard unchanged since.
  void grabbed(int64_t age_ms) {
    clipboard.put_file("/home/me/Downloads/parser.md");
    state.set_last_grab(LastGrab{.path = "/home/me/Downloads/parser.md",
                                 .from_label = "Claude Code",
                                 .grabbed_at_ms = clock.monotonic_ms() - age_ms,
                                 .change_count = clipboard.change_count()});
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : events.events()) out.push_back(e.name);
    return out;
  }

  testing::TempHome home;
  std::string project;
  std::optional<Db> db;
  AppState state;
  commands::RecordingEventSink events;
  platform::RecordingNotifier notifier;
  platform::ManualClock clock;
  platform::RecordingClipboard clipboard;
  platform::RecordingKeySender keys;
  ScreenCaptureResult screen{.found = {}, .pages = {{"https://chatgpt.com/", "chatgpt"}}};
  std::optional<std::string> focused = "https://chatgpt.com/";
  WatcherState watcher;
};

TEST_F(Watcher, AFreshGrabIsCarriedIntoTheFocusedNewChat) {
  grabbed(170'000);
  pass();
  EXPECT_EQ(clipboard.files().size(), 2u);
  EXPECT_EQ(keys.posted().size(), 1u);
  EXPECT_EQ(clock.sleeps(), (std::vector<int64_t>{400}));
  EXPECT_EQ(state.last_grab(), std::nullopt);
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "vorn:carried");
  EXPECT_EQ(events.events()[0].payload, "\"chatgpt\"");
  ASSERT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(notifier.posted()[0].title, "Carried from Claude Code to ChatGPT");
  EXPECT_EQ(notifier.posted()[0].body, "Attached, not sent. Ctrl+Z takes it out.");
}

TEST_F(Watcher, AStaleGrabGivesABriefAndStays) {
  grabbed(181'000);
  pass();
  EXPECT_TRUE(state.last_grab().has_value());
  // The brief went through the clipboard and came back off it.
  std::vector<platform::ClipboardContents> writes = clipboard.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1][0].target, "UTF8_STRING");
  EXPECT_NE(writes[1][0].data.find("app"), std::string::npos);
  EXPECT_EQ(writes[2], writes[0]);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"vorn:briefed"}));
  EXPECT_EQ(events.events()[0].payload, "\"chatgpt\"");
  ASSERT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(notifier.posted()[0].title, "Your context is in ChatGPT");
  EXPECT_EQ(notifier.posted()[0].body, "Press Ctrl+Z to take it back out.");
}

TEST_F(Watcher, TheBriefLeavesWithItsCredentialsReplaced) {
  const std::string token = "ghp_R8fK2mQ9vX4tL7wZ1nB5cJ3hY6pD0sGa8EuT";
  fixtures::claude_limit_session(home, "worked-2", project, "Push with " + token);
  index_pass(*db);
  clock.advance_ms(500'000);
  pass();
  std::vector<platform::ClipboardContents> writes = clipboard.writes();
  ASSERT_EQ(writes.size(), 2u);
  const std::string& pasted = writes[0][0].data;
  EXPECT_EQ(pasted.find(token), std::string::npos) << pasted;
  EXPECT_NE(pasted.find("from this project memory"), std::string::npos) << pasted;
}

TEST_F(Watcher, CopiedSinceOrBriefOffOrNoFocusDoNothing) {
  grabbed(10'000);
  clipboard.change_elsewhere();
  settings_set(*db, "ambient_brief", "0");
  pass();
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(state.last_grab().has_value());

  // The focus is elsewhere when the page first shows: the page stays
  // ignored while it is the one examined last...
  settings_set(*db, "ambient_brief", "1");
  screen.pages = {{"https://claude.ai/new", "claude-web"}};
  focused = "https://claude.ai/new?x";
  pass();
  focused = "https://claude.ai/new";
  pass();
  EXPECT_TRUE(events.events().empty());
  // ...and gets one more chance after another page was examined.
  screen.pages = {{"https://gemini.google.com/app", "gemini"}};
  pass();
  screen.pages = {{"https://claude.ai/new", "claude-web"}};
  pass();
  EXPECT_EQ(event_names(), (std::vector<std::string>{"vorn:briefed"}));
  EXPECT_EQ(notifier.posted()[0].title, "Your context is in Claude");

  // A page that names a conversation is never acted on.
  screen.pages = {{"https://chatgpt.com/c/6712ab34-1111-2222-3333-444455556666", "chatgpt"}};
  focused = screen.pages[0].url;
  pass();
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(Watcher, AFailedPasteSaysNothingAndCaptureNewsIsAnnounced) {
  keys.fail_posts(true);
  screen.found = {{.title = "Plans", .source = "chatgpt", .first_time = true},
                  {.title = "Old", .source = "chatgpt", .first_time = false}};
  pass();
  EXPECT_EQ(event_names(), (std::vector<std::string>{"vorn:changed", "vorn:found"}));
  ASSERT_EQ(notifier.posted().size(), 1u);
  EXPECT_EQ(notifier.posted()[0].body, "Plans");
}

TEST_F(Watcher, ABriefOnlyAClipboardManagerFetchedWasNotPasted) {
  // The page never takes the text; a clipboard manager, another program,
  // copies it the moment it appears.
  constexpr platform::ClientId kManager = 0x1800000;
  keys.on_post([this](const platform::KeyStroke&) { clipboard.fetch(kManager); });
  pass();
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(notifier.posted().empty());
  std::vector<platform::ClipboardContents> writes = clipboard.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_TRUE(writes[1].empty()) << "the person's (empty) clipboard is back";
}

TEST(PageFurniture, AssistantRowsBeforeThePersonsFirstAreRemovedOnce) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  auto store = [&](const std::string& id, const std::vector<Turn>& turns) {
    Session s;
    s.session_id = id;
    s.source = "chatgpt";
    s.title = id;
    put_session(*db, s);
    put_messages(*db, id, turns, live_fingerprint(id.size()));
  };
  store("furnished", {{"Assistant", "Log in"}, {"Assistant", "Try Plus"}, {"You", "hello"}, {"Assistant", "hi"}});
  store("clean", {{"You", "q"}, {"Assistant", "a"}});
  store("assistant-only", {{"Assistant", "only me"}});
  EXPECT_EQ(strip_page_furniture(*db), 2u);
  EXPECT_EQ(session_messages(*db, "furnished"), (std::vector<Turn>{{"You", "hello"}, {"Assistant", "hi"}}));
  EXPECT_EQ(session_messages(*db, "clean").size(), 2u);
  EXPECT_EQ(session_messages(*db, "assistant-only").size(), 1u);

  // The thread does it once and marks it done.
  store("furnished", {{"Assistant", "Log in"}, {"You", "hello"}});
  commands::RecordingEventSink events;
  platform::RecordingNotifier notifier;
  platform::ManualClock clock;
  platform::RecordingClipboard clipboard;
  platform::RecordingKeySender keys;
  AppState state;
  WatcherContext context{state, events, notifier, clock, clipboard, keys,
                         [](Db&) { return ScreenCaptureResult{}; }, [] { return std::optional<std::string>(); }};
  commands::HomeIndex index;
  int pauses = 0;
  run_ambient_watcher(context, index, [&](int64_t) { return ++pauses < 2; });
  EXPECT_EQ(settings_get(*db, "furniture_stripped"), "1");
  EXPECT_EQ(session_messages(*db, "furnished"), (std::vector<Turn>{{"You", "hello"}}));
  store("furnished", {{"Assistant", "Log in"}, {"You", "hello"}});
  pauses = 0;
  run_ambient_watcher(context, index, [&](int64_t) { return ++pauses < 2; });
  EXPECT_EQ(session_messages(*db, "furnished").size(), 2u);
}

// Furniture is what a page shows around a conversation: only conversations
// read off pages lose assistant turns before the person's first. Agent
// transcripts, editor chats and imports keep every turn.
TEST(PageFurniture, OnlyConversationsReadOffPagesAreCleaned) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  const std::vector<Turn> opened_by_assistant = {
      {"Assistant", "Resuming: we were moving the uploader to S3."},
      {"You", "carry on"},
      {"Assistant", "Done."}};
  struct Case {
    const char* id;
    const char* source;
    std::string fingerprint;
    size_t kept;
  } cases[] = {
      {"window", "claude-web", live_fingerprint(120), 2},
      {"screen", "chatgpt", screen_fingerprint(300), 2},
      {"agent", "claude-code", transcript_fingerprint("agent", 1700000000000, 3), 3},
      {"codex", "codex", transcript_fingerprint("codex", 1700000000000, 3), 3},
      {"editor", "cursor", transcript_fingerprint("editor", 1700000000000, 3), 3},
      {"import", "chatgpt", export_fingerprint(1700000000000, "import", opened_by_assistant), 3},
  };
  for (const Case& c : cases) {
    Session s;
    s.session_id = c.id;
    s.source = c.source;
    s.title = c.id;
    ASSERT_TRUE(put_session(*db, s));
    ASSERT_TRUE(put_messages(*db, c.id, opened_by_assistant, c.fingerprint));
  }
  EXPECT_EQ(strip_page_furniture(*db), 2u);
  for (const Case& c : cases) EXPECT_EQ(session_messages(*db, c.id).size(), c.kept) << c.id;
}

// A Claude Code session indexed before the first start, whose transcript
// opens with the assistant (a resumed session's summary), keeps every turn
// through the first start's clean-up, and search still finds its first one.
TEST(PageFurniture, AClaudeCodeSessionIndexedBeforeTheFirstStartKeepsEveryTurn) {
  testing::TempHome home;
  fixtures::claude_file(
      home, "c1",
      fixtures::jl({{"type", "ai-title"}, {"aiTitle", "Zeppelin uploader"}}) +
      fixtures::jl(fixtures::claude_assistant(
          json::array({{{"type", "text"}, {"text", "Picking up the zeppelin uploader refactor."}}}),
          "2026-01-02T10:00:00Z")) +
          fixtures::jl(fixtures::claude_user("good, finish it", "2026-01-02T10:00:05Z")) +
          fixtures::jl(fixtures::claude_assistant(
              json::array({{{"type", "text"}, {"text", "Finished."}}}), "2026-01-02T10:00:09Z")));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_GT(index_pass(*db), 0);
  std::vector<Turn> before = session_messages(*db, "c1");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before[0].role, "Assistant");

  commands::RecordingEventSink events;
  platform::RecordingNotifier notifier;
  platform::ManualClock clock;
  platform::RecordingClipboard clipboard;
  platform::RecordingKeySender keys;
  AppState state;
  WatcherContext context{state, events, notifier, clock, clipboard, keys,
                         [](Db&) { return ScreenCaptureResult{}; }, [] { return std::optional<std::string>(); }};
  commands::HomeIndex index;
  int pauses = 0;
  run_ambient_watcher(context, index, [&](int64_t) { return ++pauses < 2; });
  EXPECT_EQ(settings_get(*db, "furniture_stripped"), "1");
  EXPECT_EQ(session_messages(*db, "c1"), before);
  Stmt st = db->prepare("SELECT COUNT(*) FROM messages WHERE messages MATCH 'zeppelin'");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 1);
}

}  // namespace
}  // namespace vorn::shell
