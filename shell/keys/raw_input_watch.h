// Key and mouse-button presses from every application, watched without
// taking them: XInput2 raw events selected on the root window over a display
// connection of its own, read on the main loop. Nothing is grabbed, so the
// applications the person types into see every key as before. Main thread.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct _XDisplay;

namespace vorn::shell {

class RawInputWatch {
 public:
  struct Handlers {
    // A key went down or up (auto-repeats left out): its key code, the
    // keysym of its first level, and the X server's time of the event in
    // milliseconds (when the person pressed it, however late it is read).
    std::function<void(unsigned keycode, unsigned long keysym, bool pressed, int64_t time_ms)> key;
    // A mouse button (not the wheel) went down with the pointer at this point
    // of the screen (physical pixels).
    std::function<void(int root_x, int root_y)> button;
  };

  // Watches the display `display_name` (the one GDK uses). None when it
  // cannot be opened or has no XInput 2.
  static std::unique_ptr<RawInputWatch> open(const std::string& display_name, Handlers handlers);
  ~RawInputWatch();
  RawInputWatch(const RawInputWatch&) = delete;
  RawInputWatch& operator=(const RawInputWatch&) = delete;

 private:
  RawInputWatch(_XDisplay* display, int opcode, Handlers handlers);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  void read_events();

  _XDisplay* display_;
  int opcode_;
  Handlers handlers_;
  guint source_ = 0;
};

}  // namespace vorn::shell
