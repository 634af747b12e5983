#include "shell/keys/picker_shortcut.h"

#include "platform/wording/os_words.h"
#include "shell/events/event_catalogue.h"

namespace vorn::shell {

std::string shortcut_label(const ShortcutCandidate& candidate) {
  return platform::key_label(candidate.mac_label);
}

std::optional<ShortcutCandidate> register_picker_shortcut(GlobalShortcuts& shortcuts, AppState& state,
                                                          std::function<void(EventTime)> on_press) {
  for (const ShortcutCandidate& candidate : kPickerShortcuts) {
    if (!shortcuts.grab(candidate, on_press)) continue;
    state.set_picker_shortcut(shortcut_label(candidate));
    return candidate;
  }
  return std::nullopt;
}

std::string picker_wording(std::string_view system_text, const std::optional<std::string>& registered) {
  std::string_view picker = kPickerShortcuts[0].mac_label;
  std::string out;
  size_t from = 0;
  for (size_t at = system_text.find(picker); at != std::string_view::npos; at = system_text.find(picker, from)) {
    out += platform::linux_wording(system_text.substr(from, at - from));
    // Without a registered shortcut the text keeps naming the first candidate.
    out += registered ? *registered : shortcut_label(kPickerShortcuts[0]);
    from = at + picker.size();
  }
  out += platform::linux_wording(system_text.substr(from));
  return out;
}

void on_picker_shortcut(ShortcutWindows& windows, PillControl& pill, AppState& state,
                        commands::EventSink& events, EventTime pressed_at) {
  if (windows.welcome_visible() && state.onboarding_step() != "handover") {
    windows.focus_welcome(pressed_at);
    events.emit(kShortcutPillEvent, kNullPayload);
    return;
  }
  if (!windows.pill_exists()) return;
  if (pill.expanded() && windows.pill_visible()) {
    pill.collapse();
  } else {
    pill.expand(pressed_at);
  }
}

}  // namespace vorn::shell
