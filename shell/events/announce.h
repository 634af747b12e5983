// How the shell speaks: to the person through a notification, to the pages
// through events. Callable from any thread; nothing here waits or fails.
#pragma once

#include <string_view>

#include "capture/screen/screen_capture.h"
#include "commands/ports/event_sink.h"
#include "platform/notifications/notifier.h"

namespace vorn::shell {

using commands::EventSink;

// Posts one notification, its title and body through the outbound gate; its
// outcome is dropped.
void notify(platform::Notifier& notifier, std::string_view title, std::string_view body);

// "vorn:changed" with a null payload is commands::emit_changed.

// "vorn:found" to every window, then the notification "Picked up a {label}
// chat" with the conversation's title as its body (the label of the source, or
// the id itself when it has none). The two always go together.
void announce_found(EventSink& events, platform::Notifier& notifier, const FoundConversation& found);

// "vorn:stopped" for a session stopped at its usage limit.
void emit_stopped(EventSink& events, std::string_view session_id, std::string_view source,
                  std::string_view title, std::string_view project);

}  // namespace vorn::shell
