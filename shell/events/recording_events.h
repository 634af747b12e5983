// An EventSink that keeps what was emitted, for tests. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/events/event_sink.h"

namespace vorn::shell {

// One emitted event; the defaulted == lets tests compare lists of them.
struct EmittedEvent {
  std::string name;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

class RecordingEvents : public EventSink {
 public:
  // Appends under the lock, so events from several threads are kept in the order they took it.
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard<std::mutex> lock(mu_);
    emitted_.push_back({std::string(event), std::move(payload_json)});
  }
  // Returns a copy, so a reader is unaffected by later emits.
  std::vector<EmittedEvent> emitted() const {
    std::lock_guard<std::mutex> lock(mu_);
    return emitted_;
  }

 private:
  // `mutable` so the const `emitted()` can lock it.
  mutable std::mutex mu_;
  std::vector<EmittedEvent> emitted_;
};

}  // namespace vorn::shell
