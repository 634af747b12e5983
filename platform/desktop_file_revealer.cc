/*
 * Shows a file in the desktop's file manager. It first asks the FileManager1 service on the
 * session bus to ShowItems the file's URI. If the bus, the URI conversion or the call fails, it
 * opens the parent folder with xdg-open instead.
 */
#include "platform/desktop_file_revealer.h"

#include <gio/gio.h>

#include <memory>

namespace vorn::platform {
namespace {

// Bounds the wait for the file manager's D-Bus reply to five seconds.
constexpr int kCallTimeoutMs = 5000;

// Frees GLib-allocated strings on every return path.
template <typename T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};

bool show_items(const std::string& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  std::unique_ptr<gchar, GFree<gchar>> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    // The bus reference is dropped on this early return as well.
    g_object_unref(bus);
    return false;
  }
  // The "^as" format takes a null-terminated array of strings.
  const gchar* uris[] = {uri.get(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

bool open_parent(const std::string& path) {
  std::unique_ptr<gchar, GFree<gchar>> parent(g_path_get_dirname(path.c_str()));
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), parent.get(), nullptr};
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD the opener is detached and reaped by GLib.
  gboolean started = g_spawn_async(
      nullptr, argv, nullptr,
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, &error);
  g_clear_error(&error);
  return started;
}

}  // namespace

bool DesktopFileRevealer::reveal(const std::string& path) {
  // Only absolute paths are accepted; a relative path returns false without touching the bus.
  if (path.empty() || path.front() != '/') return false;
  // The parent folder is opened only when show_items returns false.
  return show_items(path) || open_parent(path);
}

}  // namespace vorn::platform
