/*
 * Sends the shell's announcements: notifications whose title and body pass through
 * `outbound_quote`, and the found and stopped events with payloads from the event catalogue.
 */
#include "shell/events/announce.h"

#include <string>

#include "index/sources.h"
#include "recall/outbound/outbound.h"
#include "shell/events/event_catalogue.h"

namespace vorn::shell {

void notify(platform::Notifier& notifier, std::string_view title, std::string_view body) {
  // A notification is another program's to show, keep and sync.
  notifier.notify(outbound_quote(title), outbound_quote(body));
}

void announce_found(EventSink& events, platform::Notifier& notifier, const FoundConversation& found) {
  events.emit(kFoundEvent, found_payload(found.source, found.title, found.first_time));
  // The title is the source's label, or its id when it has none; the conversation title is quoted
  // again inside `notify`.
  notify(notifier, "Picked up a " + source_label_or_id(found.source) + " chat", found.title);
}

void emit_stopped(EventSink& events, std::string_view session_id, std::string_view source,
                  std::string_view title, std::string_view project) {
  events.emit(kStoppedEvent, stopped_payload(session_id, source, title, project));
}

}  // namespace vorn::shell
