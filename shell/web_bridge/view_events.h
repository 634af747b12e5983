// Delivers events to every listener: the pages of the application's own views
// (only while a view shows a page of the application's origin, never a
// remote page) and the listeners registered inside the application. emit() is
// thread-safe and returns at once; delivery happens on the main thread, in
// the order emitted. Views are held weakly: a destroyed view is skipped.
// Some events are states rather than happenings (whether anybody is at the
// computer): their latest payload is kept, and a page that loads or starts
// listening after it was said hears it at once, instead of waiting for the
// next change.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/ports/event_sink.h"

namespace vorn::shell {

class ViewEvents : public commands::EventSink {
 public:
  // Called on the main thread with the payload's JSON text.
  using Listener = std::function<void(const std::string& payload_json)>;

  ViewEvents();
  ~ViewEvents() override;
  ViewEvents(const ViewEvents&) = delete;
  ViewEvents& operator=(const ViewEvents&) = delete;

  void emit(std::string_view event, std::string payload_json) override;
  // As emit(), for a state: the payload stays the event's current one.
  void emit_state(std::string_view event, std::string payload_json);

  // Main thread only.
  void add_view(WebKitWebView* view);
  void listen(std::string event, Listener listener);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorn::shell
