// Events to the front end: a name ("vorn:changed", "vorn:found", …) and a
// JSON payload, delivered to every window's listeners. Emitting never fails
// the emitter: a failure to deliver is dropped. The shell implements it;
// RecordingEventSink (recording_events.h) is the double. Implementations must
// be thread-safe (bodies emit from pool threads).
#pragma once

#include <string>
#include <string_view>

namespace vorn::commands {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is JSON text ("null" for an event without one).
  virtual void emit(std::string_view event, std::string payload) = 0;
};

// "vorn:changed" with a null payload: the index or the handovers changed, so
// open lists reload.
void emit_changed(EventSink& events);

}  // namespace vorn::commands
