// The quick grab: a double tap of the grab key writes the conversation the
// person is on (the one the pill aims at, else the newest recent one) as a
// handover file into Downloads, puts the file on the clipboard, keeps it as
// the last grab and says so (the event "vorn:grabbed" and a notification).
// A double tap of the drop key puts the last grabbed file back on the
// clipboard. Each runs on a short-lived thread of its own; two may run at
// once (the one that stores last wins).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/screen/screen_capture.h"
#include "commands/ports/event_sink.h"
#include "platform/input/clipboard.h"
#include "platform/notifications/notifier.h"
#include "platform/system/clock.h"
#include "shell/app/app_state.h"

namespace vorn::shell {

// The notifications, as this build words them (the paste key is Ctrl+V).
struct GrabNotice {
  std::string title;
  std::string body;
};
// "{label} is on your clipboard" / "{title}. Open a new chat in any AI and it lands there, or press Ctrl+V."
GrabNotice grabbed_notice(std::string_view source_label, std::string_view display_title);
GrabNotice nothing_to_grab_notice();
GrabNotice put_back_notice();
GrabNotice nothing_grabbed_notice();

struct GrabContext {
  AppState& state;
  commands::EventSink& events;
  platform::Notifier& notifier;
  platform::Clipboard& clipboard;
  platform::Clock& clock;
  // Reads the assistant windows on screen into the index and gives what it
  // stored; empty when the index cannot be opened or nothing was read.
  std::function<std::vector<FoundConversation>()> capture_screen;
};

// One double tap of `mask`: a grab when it is the grab key's mask, a drop
// otherwise. Runs on the calling thread, to the end.
void run_quick_grab(const GrabContext& context, uint64_t mask, uint64_t grab_mask);

// The desktop's screen capture on a connection of its own.
std::vector<FoundConversation> capture_screen_once();

}  // namespace vorn::shell
