// The intro's road on the desktop: the intro window (an application page
// over the primary monitor, borderless, transparent, on top), the other
// windows by label, the pill, and main-loop timers. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "shell/app/app_config.h"
#include "shell/app/app_handle.h"
#include "shell/intro/intro_flow.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {

// The intro window's spec for a monitor's bounds (logical pixels).
WindowSpec intro_window_spec(WindowPosition origin, WindowSize size);

class DesktopIntroHost : public IntroHost {
 public:
  DesktopIntroHost(AppWindows& windows, PillControl& pill) : windows_(windows), pill_(pill) {}
  // Timers that have not fired are dropped.
  ~DesktopIntroHost() override;
  DesktopIntroHost(const DesktopIntroHost&) = delete;
  DesktopIntroHost& operator=(const DesktopIntroHost&) = delete;

  bool open_intro_window() override;
  void reveal_intro_window() override;
  void start_timer(std::chrono::milliseconds delay, std::function<void()> fire) override;
  bool window_exists(std::string_view label) override { return windows_.find(label) != nullptr; }
  void show_window(std::string_view label) override { windows_.show(label); }
  void unminimise_window(std::string_view label) override;
  void focus_window(std::string_view label) override { windows_.present(label); }
  void close_window(std::string_view label) override;
  void expand_pill() override { pill_.expand(kNoEventTime); }
  void collapse_pill() override { pill_.collapse(); }

 private:
  static gboolean on_timer(gpointer data);
  AppWindows& windows_;
  PillControl& pill_;
  std::vector<guint> timers_;
};

}  // namespace vorn::shell
