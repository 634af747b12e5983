// Pasting a text while keeping the person's clipboard, with the recording
// clipboard and key sender and a manual clock; the paste keys for terminals.
#include "platform/input/paste_text.h"

#include <gtest/gtest.h>

#include "platform/input/fake_clipboard.h"
#include "platform/input/fake_key_sender.h"
#include "platform/system/fake_clock.h"

namespace vorn::platform {
namespace {

const KeyStroke kCtrlV{.keysym = kKeysymV, .ctrl = true, .shift = false};
const KeyStroke kCtrlShiftV{.keysym = kKeysymV, .ctrl = true, .shift = true};

struct Paste {
  RecordingClipboard clipboard;
  RecordingKeySender keys;
  ManualClock clock;
  // What the clipboard held when the keys were pressed.
  ClipboardContents seen_by_the_program;

  Paste() {
    keys.on_post([this](const KeyStroke&) { seen_by_the_program = clipboard.contents(); });
  }
};

TEST(PasteText, TheEarlierContentsComeBackWhole) {
  Paste p;
  ClipboardContents earlier = {{"UTF8_STRING", "copied before", ""},
                               {"image/png", std::string("\x89PNG\0\x01", 6), ""},
                               {"text/html", "<b>copied</b>", ""}};
  p.clipboard.copy_elsewhere(earlier);
  EXPECT_TRUE(paste_text(p.clipboard, p.keys, p.clock, "the brief"));
  EXPECT_EQ(p.seen_by_the_program, (ClipboardContents{{"UTF8_STRING", "the brief", ""}}));
  EXPECT_EQ(p.keys.posted(), (std::vector<KeyStroke>{kCtrlV}));
  EXPECT_EQ(p.clock.sleeps(), (std::vector<int64_t>{120, 400}));
  EXPECT_EQ(p.clipboard.contents(), earlier);
}

TEST(PasteText, AnEmptyClipboardIsLeftEmpty) {
  Paste p;
  EXPECT_TRUE(paste_text(p.clipboard, p.keys, p.clock, "x"));
  EXPECT_TRUE(p.clipboard.contents().empty());
}

TEST(PasteText, FailuresPutTheContentsBackWithoutTheLongWait) {
  Paste p;
  p.clipboard.copy_elsewhere({{"UTF8_STRING", "mine", ""}});
  p.keys.fail_posts(true);
  EXPECT_FALSE(paste_text(p.clipboard, p.keys, p.clock, "x"));
  EXPECT_TRUE(p.clock.sleeps().empty());
  EXPECT_EQ(p.clipboard.contents(), (ClipboardContents{{"UTF8_STRING", "mine", ""}}));

  // A clipboard that refuses the text: no key is pressed.
  Paste q;
  q.clipboard.refuse(true);
  EXPECT_FALSE(paste_text(q.clipboard, q.keys, q.clock, "x"));
  EXPECT_TRUE(q.keys.posted().empty());
}

TEST(PasteKeys, TerminalsGetCtrlShiftV) {
  struct Case {
    std::optional<std::string> window_class;
    KeyStroke stroke;
  };
  const std::vector<Case> cases = {
      {"Gnome-terminal", kCtrlShiftV}, {"XTerm", kCtrlShiftV},   {"konsole", kCtrlShiftV},
      {"Alacritty", kCtrlShiftV},      {"kitty", kCtrlShiftV},   {"firefox", kCtrlV},
      {"Chromium", kCtrlV},            {std::nullopt, kCtrlV},   {"", kCtrlV},
  };
  for (const Case& c : cases) {
    RecordingKeySender keys;
    keys.set_focused_class(c.window_class);
    EXPECT_EQ(paste_keys_for(keys), (std::vector<KeyStroke>{c.stroke})) << c.window_class.value_or("none");
  }
}

}  // namespace
}  // namespace vorn::platform
