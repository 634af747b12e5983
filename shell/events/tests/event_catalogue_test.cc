/*
 * Pins the exact JSON of each event payload, every event name, how the grabbed title trims, falls
 * back and cuts at 48 characters, and that `announce_found` always emits its event and posts its
 * notification together, even for a conversation that is not new.
 */
#include "shell/events/event_catalogue.h"

#include <gtest/gtest.h>

#include "commands/ports/recording_events.h"
#include "platform/notifications/fake_notifier.h"
#include "shell/events/announce.h"

namespace vorn::shell {
namespace {

// Covers an empty title, escaping of quotes, backslashes and newlines, non-ASCII text kept as is,
// and an empty address list giving "[]".
TEST(EventPayloads, ExactJsonOfEachEvent) {
  EXPECT_EQ(found_payload("chatgpt", "Plan the trip", true),
            R"({"source":"chatgpt","title":"Plan the trip","firstTime":true})");
  EXPECT_EQ(found_payload("claude-web", "", false), R"({"source":"claude-web","title":"","firstTime":false})");
  EXPECT_EQ(stopped_payload("s-1", "claude-code", "Fix the build", "/home/ana/vorn"),
            R"({"session_id":"s-1","source":"claude-code","title":"Fix the build","project":"/home/ana/vorn"})");
  EXPECT_EQ(text_payload("chatgpt"), R"("chatgpt")");
  EXPECT_EQ(text_payload("Quote \" and \\ and\nline"), R"("Quote \" and \\ and\nline")");
  EXPECT_EQ(text_payload("Café ✓"), "\"Café ✓\"");
  EXPECT_EQ(url_list_payload({"vorn://auth?a=1", "vorn://auth?b=2"}), R"(["vorn://auth?a=1","vorn://auth?b=2"])");
  EXPECT_EQ(url_list_payload({}), "[]");
  EXPECT_STREQ(kNullPayload, "null");
  // Text that is not UTF-8 still makes a JSON string.
  EXPECT_EQ(text_payload(std::string("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(EventPayloads, EventNames) {
  EXPECT_EQ(kFoundEvent, "vorn:found");
  EXPECT_EQ(kGrabbedEvent, "vorn:grabbed");
  EXPECT_EQ(kCarriedEvent, "vorn:carried");
  EXPECT_EQ(kBriefedEvent, "vorn:briefed");
  EXPECT_EQ(kChangedEvent, "vorn:changed");
  EXPECT_EQ(kStoppedEvent, "vorn:stopped");
  EXPECT_EQ(kDeepLinkEvent, "deep-link");
  EXPECT_EQ(kShortcutPillEvent, "shortcut-pill");
  EXPECT_EQ(kRestingEvent, "vorn:resting");
  EXPECT_EQ(kPillExpandedEvent, "vorn:expanded");
  EXPECT_EQ(kCapturedEvent, "captured");
  EXPECT_EQ(kAssistantConversationEvent, "assistant:conversation");
  EXPECT_EQ(kNewUrlEvent, "deep-link://new-url");
}

// Whitespace-only titles fall back to the prompt; when both are blank the fixed text is used; the
// cut applies to the prompt too, so 60 "p" become 48 "p" followed by "…".
TEST(GrabbedTitle, TrimsFallsBackAndCutsAt48Characters) {
  const std::string t48(48, 'a');
  const std::string t49(49, 'b');
  // 48 two-byte characters, to show the limit counts characters rather than bytes.
  const std::string accents48 = [] {
    std::string s;
    for (int i = 0; i < 48; ++i) s += "é";
    return s;
  }();
  struct Case {
    std::string title, prompt, expected;
  };
  const Case cases[] = {
      {"  Plan the trip \n", "ignored", "Plan the trip"},
      {"   ", "  the last prompt ", "the last prompt"},
      {"", "", "your last conversation"},
      {" \t", " \n ", "your last conversation"},
      {t48, "", t48},
      {t49, "", std::string(48, 'b') + "…"},
      {accents48, "", accents48},
      {accents48 + "x", "", accents48 + "…"},
      {"", std::string(60, 'p'), std::string(48, 'p') + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(grabbed_title(c.title, c.prompt), c.expected) << c.title;
}

// The second source has no label, so its own id appears in the notification title; the first is
// not new yet still notifies.
TEST(Announce, FoundGoesWithItsNotificationEvenWhenNotNew) {
  commands::RecordingEventSink events;
  platform::RecordingNotifier notifier;
  announce_found(events, notifier, FoundConversation{"Trip plans", "chatgpt", false});
  announce_found(events, notifier, FoundConversation{"Odd one", "some-new-site", true});
  auto emitted = events.events();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].name, "vorn:found");
  EXPECT_EQ(emitted[0].payload, R"({"source":"chatgpt","title":"Trip plans","firstTime":false})");
  EXPECT_EQ(emitted[1].payload, R"({"source":"some-new-site","title":"Odd one","firstTime":true})");
  EXPECT_EQ(notifier.posted(), (std::vector<platform::PostedNotification>{
                                   {"Picked up a ChatGPT chat", "Trip plans"},
                                   {"Picked up a some-new-site chat", "Odd one"}}));
}

// `emit_changed` sends the literal payload "null".
TEST(Announce, StoppedAndChanged) {
  commands::RecordingEventSink events;
  emit_stopped(events, "abc", "claude-code", "Refactor", "/p");
  commands::emit_changed(events);
  auto emitted = events.events();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].name, "vorn:stopped");
  EXPECT_EQ(emitted[0].payload, R"({"session_id":"abc","source":"claude-code","title":"Refactor","project":"/p"})");
  EXPECT_EQ(emitted[1].name, "vorn:changed");
  EXPECT_EQ(emitted[1].payload, "null");
}

}  // namespace
}  // namespace vorn::shell
