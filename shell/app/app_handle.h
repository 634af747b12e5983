// The application handle: what threads and listeners outside the main thread
// are given to reach the running application (its shared records, events to
// the pages, notifications, the pill and the main thread). Every member is
// thread-safe; window work goes through `main`.
#pragma once

#include <functional>

#include "commands/ports/event_sink.h"
#include "platform/notifications/notifier.h"
#include "shell/app/app_state.h"

namespace vorn::shell {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `work` on the main thread on a later turn of its loop.
  virtual void post(std::function<void()> work) = 0;
};

// The pill panel as the rest of the application drives it (main thread).
class PillControl {
 public:
  virtual ~PillControl() = default;
  virtual void expand() = 0;
  virtual void collapse() = 0;
  virtual bool expanded() const = 0;
};

struct AppHandle {
  AppState& state;
  commands::EventSink& events;
  platform::Notifier& notifier;
  MainThread& main;
  PillControl& pill;  // main thread only: reach it through `main`
};

}  // namespace vorn::shell
