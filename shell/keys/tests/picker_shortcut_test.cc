#include "shell/keys/picker_shortcut.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/ports/recording_events.h"

namespace vorn::shell {
namespace {

// A display where some combinations are held by other programs.
class HeldShortcuts : public GlobalShortcuts {
 public:
  explicit HeldShortcuts(std::set<std::string> held) : held_(std::move(held)) {}
  bool grab(const ShortcutCandidate& candidate, std::function<void(EventTime)> on_press) override {
    tried.emplace_back(candidate.mac_label);
    if (held_.count(std::string(candidate.mac_label))) return false;
    pressed = std::move(on_press);
    return true;
  }
  std::vector<std::string> tried;
  std::function<void(EventTime)> pressed;

 private:
  std::set<std::string> held_;
};

TEST(PickerShortcut, TheFirstFreeCandidateWinsAndNamesItself) {
  struct Case {
    std::set<std::string> held;
    std::optional<std::string> label;
    size_t tried;
  };
  const std::string k = "\u2318\u21e7K", j = "\u2318\u21e7J", alt_k = "\u2318\u2325K", ctrl_k = "\u2303\u21e7K";
  for (const Case& c : {
           Case{{}, "Super+Shift+K", 1},
           Case{{k}, "Super+Shift+J", 2},
           Case{{k, j}, "Super+Alt+K", 3},
           Case{{k, j, alt_k}, "Ctrl+Shift+K", 4},
           Case{{k, j, alt_k, ctrl_k}, std::nullopt, 4},
       }) {
    HeldShortcuts display(c.held);
    AppState state;
    int presses = 0;
    EventTime pressed_at = 0;
    std::optional<ShortcutCandidate> taken = register_picker_shortcut(display, state, [&](EventTime at) {
      ++presses;
      pressed_at = at;
    });
    EXPECT_EQ(state.picker_shortcut(), c.label);
    EXPECT_EQ(display.tried.size(), c.tried) << "later candidates are not tried";
    EXPECT_EQ(taken.has_value(), c.label.has_value());
    if (taken) {
      EXPECT_EQ(shortcut_label(*taken), *c.label);
      display.pressed(4242);
      EXPECT_EQ(presses, 1);
      EXPECT_EQ(pressed_at, 4242u) << "the key press's time reaches the handler";
    }
  }
}

class FakeWindows : public ShortcutWindows {
 public:
  bool welcome_visible() override { return welcome; }
  void focus_welcome(EventTime asked_at) override {
    ++welcome_focused;
    asked.push_back(asked_at);
  }
  bool pill_exists() override { return pill; }
  bool pill_visible() override { return pill_shown; }
  bool welcome = false;
  bool pill = true;
  bool pill_shown = true;
  int welcome_focused = 0;
  std::vector<EventTime> asked;
};

class FakePill : public PillControl {
 public:
  void expand(EventTime asked_at) override {
    expanded_ = true;
    ++changes;
    asked.push_back(asked_at);
  }
  void collapse() override { expanded_ = false; ++changes; }
  bool expanded() const override { return expanded_; }
  bool expanded_ = false;
  int changes = 0;
  std::vector<EventTime> asked;
};

TEST(PickerShortcut, PressingIt) {
  AppState state;
  commands::RecordingEventSink events;
  FakeWindows windows;
  FakePill pill;

  on_picker_shortcut(windows, pill, state, events, 1000);
  EXPECT_TRUE(pill.expanded_) << "collapsed: expands";
  EXPECT_EQ(pill.asked, std::vector<EventTime>{1000}) << "with the key press's time: focus goes to the picker";
  on_picker_shortcut(windows, pill, state, events, 1000);
  EXPECT_FALSE(pill.expanded_) << "expanded and visible: collapses";
  pill.expanded_ = true;
  windows.pill_shown = false;
  on_picker_shortcut(windows, pill, state, events, 1000);
  EXPECT_TRUE(pill.expanded_) << "expanded but not showing: expands";

  // The welcome window in front: it takes the press, unless onboarding is at
  // the step that teaches the shortcut.
  windows.welcome = true;
  state.set_onboarding_step("sources");
  int before = pill.changes;
  on_picker_shortcut(windows, pill, state, events, 1000);
  EXPECT_EQ(pill.changes, before);
  EXPECT_EQ(windows.welcome_focused, 1);
  EXPECT_EQ(windows.asked, std::vector<EventTime>{1000});
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "shortcut-pill");
  EXPECT_EQ(events.events()[0].payload, "null");
  state.set_onboarding_step("handover");
  on_picker_shortcut(windows, pill, state, events, 1000);
  EXPECT_EQ(pill.changes, before + 1);
  EXPECT_EQ(events.events().size(), 1u);

  windows.welcome = false;
  windows.pill = false;
  before = pill.changes;
  on_picker_shortcut(windows, pill, state, events, 1000);
  EXPECT_EQ(pill.changes, before) << "no pill window: nothing";
}

TEST(PickerShortcut, SystemTextsNameTheRegisteredShortcut) {
  const char* opened = "Press \u2318\u21e7K to pick one.";
  EXPECT_EQ(picker_wording(opened, "Super+Shift+K"), "Press Super+Shift+K to pick one.");
  EXPECT_EQ(picker_wording(opened, "Ctrl+Shift+K"), "Press Ctrl+Shift+K to pick one.");
  EXPECT_EQ(picker_wording(opened, std::nullopt), "Press Super+Shift+K to pick one.");
  EXPECT_EQ(picker_wording("\u2318\u21e7K or \u2318V, \u2318\u21e7K", "Super+Alt+K"), "Super+Alt+K or Ctrl+V, Super+Alt+K");
  EXPECT_EQ(picker_wording("12 conversations Vorn can hand ChatGPT", "Super+Alt+K"),
            "12 conversations Vorn can hand ChatGPT");
}

}  // namespace
}  // namespace vorn::shell
