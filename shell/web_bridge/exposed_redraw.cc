#include "shell/web_bridge/exposed_redraw.h"

namespace vorn::shell {
namespace {

// Before the view's own drawing: a clip short of the whole view is an
// exposure (the engine itself always asks for the whole view).
gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  GdkRectangle clip{};
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  bool part = clip.x > 0 || clip.y > 0 || clip.x + clip.width < width || clip.y + clip.height < height;
  if (part) gtk_widget_queue_draw(widget);
  return FALSE;
}

}  // namespace

void redraw_whole_when_exposed(WebKitWebView* view) {
  g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr);
}

}  // namespace vorn::shell
