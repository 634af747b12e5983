// Drives DesktopFileRevealer on the session bus the environment names, for
// desktop_file_revealer.sh:
//   revealer_probe manager PATH   stands in for the file manager (owns
//                                 org.freedesktop.FileManager1), reveals PATH
//                                 and prints the URIs ShowItems was given
//   revealer_probe plain PATH     no file manager on the bus: reveals PATH
//                                 (the fallback opens its parent folder)
// Exits 0 when reveal answered true.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/desktop_file_revealer.h"

namespace {

const char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(params, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) std::printf("ShowItems %s\n", uri);
    g_variant_iter_free(uris);
    std::fflush(stdout);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: revealer_probe manager|plain PATH\n");
    return 2;
  }
  std::string mode = argv[1];
  vorn::platform::DesktopFileRevealer revealer;
  if (mode == "plain") return revealer.reveal(argv[2]) ? 0 : 1;

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 3;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!owned) return 3;
  g_variant_unref(owned);
  // The stand-in answers on a loop of its own while the revealer waits.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread serving([loop] { g_main_loop_run(loop); });
  bool shown = revealer.reveal(argv[2]);
  g_main_loop_quit(loop);
  serving.join();
  return shown ? 0 : 1;
}
