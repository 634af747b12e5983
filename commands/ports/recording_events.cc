/*
 * Appends each emitted event under the mutex, and events() returns a copy of the whole list, so a
 * reader never sees a half-appended event.
 */
#include "commands/ports/recording_events.h"

namespace vorn::commands {

std::vector<RecordingEventSink::Event> RecordingEventSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void RecordingEventSink::emit(std::string_view event, std::string payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(event), std::move(payload)});
}

}  // namespace vorn::commands
