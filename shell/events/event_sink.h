// Events to the pages: a name ("vorn:changed", "vorn:found", …) and one JSON
// value as payload ("null" for an event without one), delivered to every
// listener: the pages of the application's own windows and the listeners
// registered inside the application. Emitting never fails or waits: a failure
// to deliver is dropped. Implementations are thread-safe (workers, the bridge
// and command bodies emit from their own threads).
#pragma once

#include <string>
#include <string_view>

namespace vorn::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace vorn::shell
