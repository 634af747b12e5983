// The pill window's two forms as the desktop makes them (each grown with the
// desktop's text scale, which zooms its page): collapsed, a 112 x 24 dot that
// never takes the focus; expanded, the 560 x 380 picker that takes it
// and collapses again at a click anywhere outside it. Placed on the work area
// of the monitor the window is on (GdkMonitor), and placed again there when
// the screen's size or its monitors change; kept above other windows (asked
// of the window manager; without one, raised again over any window that
// comes over it) and on every workspace, out of the task list. Every window
// operation that fails is ignored. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/app/app_handle.h"
#include "shell/app/app_state.h"
#include "shell/pill/pill_geometry.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {

class PillPanel : public PillControl {
 public:
  // Made after GTK is initialised; from then on it follows the screen.
  PillPanel(AppWindows& windows, AppState& state);
  ~PillPanel() override;
  PillPanel(const PillPanel&) = delete;
  PillPanel& operator=(const PillPanel&) = delete;

  // Placed expanded, shown, above the others with the keyboard focus (as
  // asked at `asked_at`); watches for clicks outside it. Nothing when the
  // window "pill" does not exist.
  void expand(EventTime asked_at) override;
  // Hidden, placed collapsed, shown again without the focus; the click watch
  // off. Nothing when the window does not exist.
  void collapse() override;
  // The form, read from the window's width.
  bool expanded() const override;

  // Told the form each time the pill is made the picker (true) or the dot
  // (false), before the window changes size: the page draws the form it is
  // told, whatever its zoomed width.
  void on_form(std::function<void(bool expanded)> told) { form_told_ = std::move(told); }

  // Places the pill again in its present form (after the offset changed,
  // or the screen); a pill not shown yet is left as it is.
  void replace();

  // A mouse button went down at this point of the screen (physical pixels,
  // from anywhere): while the click watch is on and the point lies outside
  // the pill, the pill collapses.
  void pointer_pressed(int root_x, int root_y);
  bool watching_clicks() const { return watching_clicks_; }

  // Whether the display's input focus is still on the pill. A global key
  // combination (the picker shortcut itself) makes the pill's window hear a
  // loss of focus while the keys are held, though the focus never moved.
  bool holds_input_focus() const;

  // The pill's window gained the focus.
  void focus_gained();
  // Whether losing the focus now closes the picker: only a picker that has
  // had the focus since it opened. Opening hears the focus leave before the
  // window manager has handed it over: the shortcut's own key grab, or the
  // focus of the picker's last opening.
  bool focus_loss_collapses() const;

 private:
  void place(bool expanded);
  // Without a window manager nobody heeds "keep above": the pill is raised
  // again when a window that is not a menu or a tooltip (override-redirect)
  // lies over it.
  void raise_if_covered();
  static void on_screen_changed(GdkScreen*, gpointer self);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);

  AppWindows& windows_;
  AppState& state_;
  std::function<void(bool)> form_told_;
  bool watching_clicks_ = false;
  bool focused_since_expanded_ = false;
  GdkScreen* screen_ = nullptr;
  gulong size_changed_ = 0;
  gulong monitors_changed_ = 0;
  GtkSettings* settings_ = nullptr;
  gulong scale_changed_ = 0;
  GdkWindow* root_ = nullptr;
};

}  // namespace vorn::shell
