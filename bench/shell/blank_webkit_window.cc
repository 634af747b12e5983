// The yardstick of rest_bench: a blank WebKitGTK window, one GTK window
// holding one web view on about:blank, built from the same toolkit and web
// engine as the application and left at their defaults. Its window's role is
// "blank" and it is as large as the application's home window, so that the
// two first paints cover the same area.
//   blank_webkit_window                 the window with its web view
//   blank_webkit_window --toolkit-only  the same window without a view: what
//                                       the toolkit paints before any page
// SIGTERM or SIGINT ends it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

gboolean on_stop(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  bool toolkit_only = argc > 1 && std::strcmp(argv[1], "--toolkit-only") == 0;
  // As the application: an X11 window, also under a Wayland session.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), toolkit_only ? "toolkit" : "blank");
  gtk_window_set_title(GTK_WINDOW(window), "Blank");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
  if (!toolkit_only) {
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_stop, nullptr);
  g_unix_signal_add(SIGINT, on_stop, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
