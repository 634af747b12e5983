// The event sink's double: keeps every emitted event in order. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "commands/ports/event_sink.h"

namespace vorn::commands {

class RecordingEventSink : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;  // JSON text
  };
  std::vector<Event> events() const;
  void emit(std::string_view event, std::string payload) override;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace vorn::commands
