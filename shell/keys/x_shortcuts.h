// Global key combinations taken on the X server with XGrabKey on the root
// window, for every state of the lock keys (Caps Lock, Num Lock). The display
// refuses a combination another program holds (BadAccess): that error is
// trapped and the grab reported as refused. Presses reach `on_press`, with
// their X server time, through a filter on GDK's root window, which takes
// them before GTK sees them (so GTK's own last event time does not move).
// Main thread only; released when destroyed.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <vector>

#include "shell/keys/picker_shortcut.h"

namespace vorn::shell {

class XShortcuts : public GlobalShortcuts {
 public:
  XShortcuts();
  ~XShortcuts() override;
  XShortcuts(const XShortcuts&) = delete;
  XShortcuts& operator=(const XShortcuts&) = delete;

  bool grab(const ShortcutCandidate& candidate, std::function<void(EventTime)> on_press) override;

 private:
  struct Taken {
    int keycode = 0;
    unsigned modifiers = 0;
    std::function<void(EventTime)> on_press;
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void ungrab(const Taken& taken);

  GdkDisplay* display_ = nullptr;
  GdkWindow* root_ = nullptr;
  unsigned ignored_ = 0;  // the lock modifiers
  std::vector<Taken> taken_;
};

}  // namespace vorn::shell
