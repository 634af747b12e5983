// The application handle: what threads and listeners outside the main thread
// are given to reach the running application (its shared records, events to
// the pages, notifications, the pill and the main thread). Every member is
// thread-safe; window work goes through `main`.
#pragma once

#include <cstdint>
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

// When the person asked for a window: the X server's time stamp of the input
// event that asked (a key press), which window managers and the X server
// compare with the focus's last change before they hand a window the focus.
// kNoEventTime for a request that came without an input event of ours (the
// tray's menu, a page's command, another start of the program): the X
// server's present time stands in.
using EventTime = uint32_t;
inline constexpr EventTime kNoEventTime = 0;

// The pill panel as the rest of the application drives it (main thread).
class PillControl {
 public:
  virtual ~PillControl() = default;
  // Expanded with the keyboard focus, as asked at `asked_at`.
  virtual void expand(EventTime asked_at) = 0;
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
