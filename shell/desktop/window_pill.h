// The pill as far as the application drives it today: expanding shows the
// pill window, collapsing leaves it showing as it is. The panel's own
// behaviour (its two sizes, placement, level and the outside-click watch)
// replaces this. Main thread.
#pragma once

#include "shell/app/app_handle.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {

class WindowPill : public PillControl {
 public:
  explicit WindowPill(AppWindows& windows) : windows_(windows) {}
  void expand() override;
  void collapse() override;
  bool expanded() const override { return expanded_; }

 private:
  AppWindows& windows_;
  bool expanded_ = false;
};

}  // namespace vorn::shell
