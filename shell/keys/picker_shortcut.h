// The picker shortcut: a global key combination that opens and closes the
// pill's picker from any application. Setup tries the candidates in order and
// keeps the first the display accepts (another program may hold one); its
// label, as this build shows it, is what `picker_shortcut` answers and what
// the pill's chip names. Main thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/ports/event_sink.h"
#include "shell/app/app_handle.h"
#include "shell/app/app_state.h"

namespace vorn::shell {

enum ShortcutModifier : unsigned {
  kShortcutSuper = 1,  // ⌘
  kShortcutShift = 2,
  kShortcutAlt = 4,  // ⌥
  kShortcutControl = 8,
};

struct ShortcutCandidate {
  unsigned modifiers = 0;
  char key = 0;  // a lower-case letter
  std::string_view mac_label;
};

inline constexpr std::array<ShortcutCandidate, 4> kPickerShortcuts = {{
    {kShortcutSuper | kShortcutShift, 'k', "\u2318\u21e7K"},
    {kShortcutSuper | kShortcutShift, 'j', "\u2318\u21e7J"},
    {kShortcutSuper | kShortcutAlt, 'k', "\u2318\u2325K"},
    {kShortcutControl | kShortcutShift, 'k', "\u2303\u21e7K"},
}};

// The candidate's label as this build shows it ("Super+Shift+K").
std::string shortcut_label(const ShortcutCandidate& candidate);

// Where global key combinations are taken (the X server; a double in tests).
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Takes the combination for this program; `on_press` runs on the main
  // thread at each press, with the press's time. False when the display
  // refuses it (another program holds it) or cannot take it.
  virtual bool grab(const ShortcutCandidate& candidate, std::function<void(EventTime)> on_press) = 0;
};

// Tries the candidates in order; the first taken wins and its label is stored
// as the picker shortcut. None (and nothing stored) when no candidate is taken.
std::optional<ShortcutCandidate> register_picker_shortcut(GlobalShortcuts& shortcuts, AppState& state,
                                                          std::function<void(EventTime)> on_press);

// A fixed text of the system in this build's words, the picker shortcut ("⌘⇧K"
// in the system's texts) named as the one registered (`registered`, a label
// of this build), every other key and place as platform/wording/os_words says.
std::string picker_wording(std::string_view system_text, const std::optional<std::string>& registered);

// What a press of the shortcut looks at and acts on.
class ShortcutWindows {
 public:
  virtual ~ShortcutWindows() = default;
  virtual bool welcome_visible() = 0;
  virtual void focus_welcome(EventTime asked_at) = 0;
  virtual bool pill_exists() = 0;
  virtual bool pill_visible() = 0;
};

// A press at `pressed_at`: while the welcome window shows and onboarding is
// not at its "handover" step, the welcome window gets the focus and
// "shortcut-pill" goes to the pages; otherwise the pill toggles (collapsed
// when it was expanded and visible, expanded in every other case). The
// window that takes the focus asks for it with the press's time.
void on_picker_shortcut(ShortcutWindows& windows, PillControl& pill, AppState& state,
                        commands::EventSink& events, EventTime pressed_at);

}  // namespace vorn::shell
