/*
 * Drives run_quick_grab end to end against a temporary home with a real index and a Downloads
 * folder. Events, notifier and clipboard are recording doubles, and the clock is manual. Each test
 * stores sessions through the fixture and calls grab or drop. It then checks the clipboard's
 * files, the emitted events, the posted notices and the last grab kept in AppState.
 */
#include "shell/grab/quick_grab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/ports/recording_events.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "platform/input/fake_clipboard.h"
#include "platform/notifications/fake_notifier.h"
#include "platform/system/fake_clock.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

using platform::PostedNotification;

// A home with a Downloads folder and an index, and the grab's ports as doubles.
class QuickGrab : public ::testing::Test {
 protected:
  QuickGrab() {
    std::filesystem::create_directories(home.at("Downloads"));
    // Moves the manual clock to 5000 ms so that a grab's timestamp is nonzero and checkable; the
    // newest-conversation test expects grabbed_at_ms to be 5000.
    clock.advance_ms(5000);
  }

  void store(const std::string& id, const std::string& source, const std::string& title, int64_t ended_at) {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    Session s{id, source, title, source, "", "", ended_at, 2, 3};
    ASSERT_TRUE(put_session(*db, s));
    ASSERT_TRUE(put_messages(*db, id, {{"You", "How do I " + title + "?"}, {"Assistant", "Like this."}}, "fp:" + id));
  }

  GrabContext context() { return {state, events, notifier, clipboard, clock, capture}; }
  // Both helpers go through run_quick_grab: passing kGrab as the mask makes a grab, and any other
  // mask, here kDrop, makes a drop.
  void grab() { run_quick_grab(context(), kGrab, kGrab); }
  void drop() { run_quick_grab(context(), kDrop, kGrab); }

  // Only whether the two masks are equal matters to run_quick_grab.
  static constexpr uint64_t kGrab = 0x10;
  static constexpr uint64_t kDrop = 0x1;
  testing::TempHome home;
  AppState state;
  commands::RecordingEventSink events;
  platform::RecordingNotifier notifier;
  platform::RecordingClipboard clipboard;
  platform::ManualClock clock;
  // Left empty by default, so grab skips the screen capture unless a test assigns it.
  std::function<std::vector<FoundConversation>()> capture;
};

TEST_F(QuickGrab, NothingToGrabOnAnEmptyHome) {
  grab();
  EXPECT_EQ(notifier.posted(), (std::vector<PostedNotification>{
                                   {"Nothing to grab yet", "Open a conversation with any AI and press it again."}}));
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(clipboard.files().empty());
  // No session was stored, so choose_conversation finds no recent work and grab returns before
  // anything is written.
  EXPECT_FALSE(state.last_grab());
}

TEST_F(QuickGrab, TheNewestConversationGoesOnTheClipboardAsAFile) {
  store("c-old", "chatgpt", "Tuning the cache", 1'700'000'000'000);
  // Its later end time, 100000 ms after the other, makes c-new the newest, so it is chosen when
  // there is no aim.
  store("c-new", "gemini", "Planning the garden beds", 1'700'000'100'000);
  grab();

  ASSERT_EQ(clipboard.files().size(), 1u);
  std::string path = clipboard.files()[0];
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(home.at("Downloads")));
  EXPECT_NE(testing::read_file(path).find("Planning the garden beds"), std::string::npos);
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "vorn:grabbed");
  // The payload is the title as a JSON string, with its quotes.
  EXPECT_EQ(events.events()[0].payload, "\"Planning the garden beds\"");
  EXPECT_EQ(notifier.posted(),
            (std::vector<PostedNotification>{
                {"Gemini is on your clipboard",
                 "Planning the garden beds. Open a new chat in any AI and it lands there, or press Ctrl+V."}}));
  std::optional<LastGrab> last = state.last_grab();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->path, path);
  // The label comes from source_label_or_id for the stored source "gemini".
  EXPECT_EQ(last->from_label, "Gemini");
  // This is the constructor's 5000 ms, since nothing has advanced the clock.
  EXPECT_EQ(last->grabbed_at_ms, 5000);
  EXPECT_EQ(last->change_count, clipboard.change_count());
  EXPECT_EQ(state.last_grab_path(), path);
}

TEST_F(QuickGrab, TheAimedConversationWhenItIsAmongRecentWork) {
  store("c-aimed", "chatgpt", "Tuning the cache", 1'700'000'000'000);
  store("c-new", "gemini", "Planning the garden beds", 1'700'000'100'000);
  state.set_aim("c-aimed");
  grab();
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].payload, "\"Tuning the cache\"");
  // Choosing by aim reads the aim but never clears it.
  EXPECT_EQ(state.aim(), "c-aimed") << "the grab leaves the aim";

  state.set_aim("not-stored");
  grab();
  ASSERT_EQ(events.events().size(), 2u);
  EXPECT_EQ(events.events()[1].payload, "\"Planning the garden beds\"") << "unknown aim: the newest";
}

TEST_F(QuickGrab, TitlesOver48CharactersAreCut) {
  std::string t48(48, 'a');
  std::string t49 = std::string(48, 'b') + "c";
  struct Case {
    std::string title;
    std::string shown;
  };
  int n = 0;
  for (const Case& c : {Case{t48, t48}, Case{t49, std::string(48, 'b') + "\u2026"},
                        Case{"  Spaced out  ", "Spaced out"}}) {
    ++n;
    // ended_at grows with n, so the session just stored is the newest and is the one grabbed. A
    // 48-character title stays whole, 49 characters become 48 plus an ellipsis, and surrounding
    // spaces are trimmed.
    store("c-" + std::to_string(n), "chatgpt", c.title, 1'700'000'000'000 + n);
    grab();
    ASSERT_FALSE(events.events().empty());
    EXPECT_EQ(events.events().back().payload, "\"" + c.shown + "\"") << c.title;
  }
}

TEST_F(QuickGrab, AFailureAfterChoosingLeavesTheLastGrab) {
  store("c-1", "chatgpt", "Tuning the cache", 1'700'000'000'000);
  grab();
  std::optional<LastGrab> first = state.last_grab();
  ASSERT_TRUE(first);

  // A refusing clipboard makes the grab fail after the file is exported; removing Downloads below
  // makes the export itself fail.
  clipboard.refuse(true);
  grab();
  EXPECT_EQ(notifier.posted().back().title, "Nothing to grab yet");
  clipboard.refuse(false);

  std::filesystem::remove_all(home.at("Downloads"));
  grab();
  EXPECT_EQ(notifier.posted().back().title, "Nothing to grab yet");
  // Neither failure touched state, and only the first grab emitted an event.
  EXPECT_EQ(state.last_grab()->path, first->path);
  EXPECT_EQ(state.last_grab_path(), first->path);
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(QuickGrab, DroppingPutsTheLastGrabBack) {
  drop();
  EXPECT_EQ(notifier.posted().back(),
            (PostedNotification{"Nothing grabbed yet",
                                "Grab a conversation first, then this puts it back on your clipboard."}));
  EXPECT_TRUE(clipboard.files().empty());

  store("c-1", "chatgpt", "Tuning the cache", 1'700'000'000'000);
  grab();
  std::optional<LastGrab> grabbed = state.last_grab();
  // Clearing LastGrab leaves last_grab_path in place, and that path is all a drop reads.
  state.clear_last_grab();  // as the watcher does when it carried it
  clock.advance_ms(1000);
  drop();
  ASSERT_EQ(clipboard.files().size(), 2u);
  EXPECT_EQ(clipboard.files()[1], grabbed->path);
  EXPECT_EQ(notifier.posted().back(),
            (PostedNotification{"Back on your clipboard", "Press Ctrl+V to attach it wherever you are."}));
  EXPECT_FALSE(state.last_grab()) << "a drop neither renews nor restores the last grab";
  EXPECT_EQ(events.events().size(), 1u) << "a drop emits nothing";

  clipboard.refuse(true);
  size_t posted = notifier.posted().size();
  drop();
  EXPECT_EQ(notifier.posted().size(), posted) << "a failed put-back is silent";
}

TEST_F(QuickGrab, ConversationsReadOffTheScreenAreAnnouncedEveryTime) {
  store("c-1", "chatgpt", "Tuning the cache", 1'700'000'000'000);
  // The capture returns one found conversation, so its found event and notice come before the
  // grabbed ones.
  capture = [] { return std::vector<FoundConversation>{{"Tuning the cache", "chatgpt", false}}; };
  grab();
  ASSERT_EQ(events.events().size(), 2u);
  EXPECT_EQ(events.events()[0].name, "vorn:found");
  EXPECT_EQ(events.events()[0].payload, R"({"source":"chatgpt","title":"Tuning the cache","firstTime":false})");
  EXPECT_EQ(events.events()[1].name, "vorn:grabbed");
  ASSERT_EQ(notifier.posted().size(), 2u);
  EXPECT_EQ(notifier.posted()[0].title, "Picked up a ChatGPT chat");
  EXPECT_EQ(notifier.posted()[1].title, "ChatGPT is on your clipboard");
}

}  // namespace
}  // namespace vorn::shell
