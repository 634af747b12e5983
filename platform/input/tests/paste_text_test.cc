// Pasting a text while keeping the person's clipboard, with the recording
// clipboard and key sender, a receiver that fetches the text when it gets to
// it, and a manual clock; the paste keys for terminals.
#include "platform/input/paste_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/input/fake_clipboard.h"
#include "platform/input/fake_key_sender.h"
#include "platform/system/fake_clock.h"

namespace vorn::platform {
namespace {

const KeyStroke kCtrlV{.keysym = kKeysymV, .ctrl = true, .shift = false};
const KeyStroke kCtrlShiftV{.keysym = kKeysymV, .ctrl = true, .shift = true};

// A clipboard-history manager: another program, which fetches every new text.
constexpr ClientId kManager = 0x1800000;

// The clipboard as the programs on the display use it: the receiving program
// (the one with the keyboard focus) fetches it `delay_ms` after the paste
// keys (never, when none), as a busy program does; a clipboard manager, when
// one watches, fetches each new text as soon as it can, which is as the keys
// are sent.
class Receiver : public RecordingClipboard {
 public:
  Receiver(ManualClock& clock, std::optional<int64_t> delay_ms, bool managed = false)
      : clock_(clock), delay_ms_(delay_ms), managed_(managed) {}
  void keys_pressed() {
    pressed_at_ = clock_.monotonic_ms();
    if (managed_) fetch(kManager);
  }
  int64_t text_fetches_by(ClientId client) override {
    if (pressed_at_ && delay_ms_ && !got_ && clock_.monotonic_ms() >= *pressed_at_ + *delay_ms_) {
      got_ = fetch(kFocusedClient);
    }
    return RecordingClipboard::text_fetches_by(client);
  }
  // What it pasted; none while it has fetched nothing.
  std::optional<ClipboardContents> got() const { return got_; }

 private:
  ManualClock& clock_;
  std::optional<int64_t> delay_ms_;
  bool managed_;
  std::optional<int64_t> pressed_at_;
  std::optional<ClipboardContents> got_;
};

struct Paste {
  ManualClock clock;
  Receiver clipboard;
  RecordingKeySender keys;

  explicit Paste(std::optional<int64_t> receiver_delay_ms = 0, bool managed = false)
      : clipboard(clock, receiver_delay_ms, managed) {
    keys.on_post([this](const KeyStroke&) { clipboard.keys_pressed(); });
  }
};

const ClipboardContents kEarlier = {{"UTF8_STRING", "copied before", ""},
                                    {"image/png", std::string("\x89PNG\0\x01", 6), ""},
                                    {"text/html", "<b>copied</b>", ""}};

TEST(PasteText, TheReceiverGetsTheTextAndTheEarlierContentsComeBackWhole) {
  // Receivers that fetch at once, and ones busy for 700 ms and 1.5 s, with
  // and without a clipboard manager fetching the text first: each gets the
  // text, and only then does the person's clipboard come back.
  for (bool managed : {false, true}) {
    for (int64_t delay : {0, 700, 1500}) {
      std::string label = std::to_string(delay) + (managed ? " ms, a manager watching" : " ms");
      Paste p(delay, managed);
      p.clipboard.copy_elsewhere(kEarlier);
      EXPECT_TRUE(paste_text(p.clipboard, p.keys, p.clock, "the brief")) << label;
      EXPECT_EQ(p.clipboard.got(), (ClipboardContents{{"UTF8_STRING", "the brief", ""}})) << label;
      EXPECT_EQ(p.keys.posted(), (std::vector<KeyStroke>{kCtrlV}));
      // Put back 100 ms after the fetch (which comes `delay` after the keys,
      // or at the first look, after the keys' pause).
      int64_t fetched_at = std::max<int64_t>(delay, kPasteStrokePauseMs);
      EXPECT_GE(p.clock.monotonic_ms(), fetched_at + kPasteSettleMs) << label;
      EXPECT_LT(p.clock.monotonic_ms(), fetched_at + kPasteSettleMs + kPasteFetchPollMs) << label;
      EXPECT_EQ(p.clipboard.contents(), kEarlier) << label;
      EXPECT_EQ(p.clipboard.writes().size(), 2u) << "the text, then the earlier contents: " << label;
    }
  }
}

TEST(PasteText, NobodyFetchingItIsNoPaste) {
  // A receiver that never fetches, alone or beside a clipboard manager that
  // fetched the text as the keys went: no paste, told after the whole wait.
  for (bool managed : {false, true}) {
    Paste p(std::nullopt, managed);
    p.clipboard.copy_elsewhere(kEarlier);
    EXPECT_FALSE(paste_text(p.clipboard, p.keys, p.clock, "the brief")) << managed;
    EXPECT_EQ(p.keys.posted(), (std::vector<KeyStroke>{kCtrlV}));
    EXPECT_GE(p.clock.monotonic_ms(), 120 + kPasteFetchWaitMs) << managed;
    EXPECT_LT(p.clock.monotonic_ms(), 120 + kPasteFetchWaitMs + kPasteFetchPollMs) << managed;
    EXPECT_EQ(p.clipboard.contents(), kEarlier) << managed;
  }

  // A receiver slower than the wait gets the person's own clipboard: told
  // as no paste.
  Paste late(kPasteFetchWaitMs + 500);
  EXPECT_FALSE(paste_text(late.clipboard, late.keys, late.clock, "the brief"));
  EXPECT_FALSE(late.clipboard.got());

  // No window holds the focus: the keys go nowhere, and the clipboard stays
  // lent for the whole wait all the same.
  Paste nobody(0);
  nobody.keys.set_focused_client(std::nullopt);
  nobody.clipboard.copy_elsewhere(kEarlier);
  EXPECT_FALSE(paste_text(nobody.clipboard, nobody.keys, nobody.clock, "the brief"));
  EXPECT_GE(nobody.clock.monotonic_ms(), 120 + kPasteFetchWaitMs);
  EXPECT_EQ(nobody.clipboard.contents(), kEarlier);
}

// The program in front keeps a clipboard history too: it fetches every
// change the moment it happens, before the keys; the paste itself never
// comes.
class FrontCopies : public Receiver {
 public:
  using Receiver::Receiver;
  bool put_text(std::string_view text) override {
    bool taken = Receiver::put_text(text);
    fetch(kFocusedClient);
    return taken;
  }
};

TEST(PasteText, AFetchBeforeTheKeysIsNotThePaste) {
  ManualClock clock;
  FrontCopies clipboard(clock, std::nullopt);
  RecordingKeySender keys;
  clipboard.copy_elsewhere(kEarlier);
  EXPECT_FALSE(paste_text(clipboard, keys, clock, "the brief"));
  EXPECT_GE(clock.monotonic_ms(), 120 + kPasteFetchWaitMs);
  EXPECT_EQ(clipboard.contents(), kEarlier);
}

TEST(PasteText, AnEmptyClipboardIsLeftEmpty) {
  Paste p;
  EXPECT_TRUE(paste_text(p.clipboard, p.keys, p.clock, "x"));
  EXPECT_TRUE(p.clipboard.contents().empty());
}

TEST(PasteText, FailuresPutTheContentsBackWithoutWaiting) {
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
