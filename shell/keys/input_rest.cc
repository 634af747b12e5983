#include "shell/keys/input_rest.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

namespace vorn::shell {
namespace {

// How often the X server is asked: a round trip every two seconds costs
// nothing, and someone coming back is seen within that.
constexpr guint kAskEveryMs = 2000;

Display* gdk_xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

}  // namespace

std::optional<bool> RestDecision::idle_for(int64_t idle_ms) {
  bool now = idle_ms >= kRestAfter.count();
  if (now == resting_) return std::nullopt;
  resting_ = now;
  return now;
}

std::unique_ptr<InputRest> InputRest::watch(std::function<void(bool)> changed) {
  Display* display = gdk_xdisplay();
  int event_base = 0;
  int error_base = 0;
  if (!display || !XScreenSaverQueryExtension(display, &event_base, &error_base)) return nullptr;
  std::unique_ptr<InputRest> watch(new InputRest(std::move(changed)));
  watch->info_ = XScreenSaverAllocInfo();
  if (!watch->info_) return nullptr;
  watch->source_ = g_timeout_add(kAskEveryMs, on_tick, watch.get());
  return watch;
}

InputRest::InputRest(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

InputRest::~InputRest() {
  if (source_) g_source_remove(source_);
  if (info_) XFree(info_);
}

gboolean InputRest::on_tick(gpointer self) {
  auto* watch = static_cast<InputRest*>(self);
  Display* display = gdk_xdisplay();
  auto* info = static_cast<XScreenSaverInfo*>(watch->info_);
  if (!display || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) return G_SOURCE_CONTINUE;
  if (std::optional<bool> changed = watch->decision_.idle_for(static_cast<int64_t>(info->idle))) {
    watch->changed_(*changed);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace vorn::shell
