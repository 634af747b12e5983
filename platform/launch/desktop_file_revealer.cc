#include "platform/launch/desktop_file_revealer.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "platform/system/quiet_spawn.h"

namespace vorn::platform {

namespace {

// Long enough for a file manager that D-Bus starts on demand.
constexpr int kShowItemsTimeoutMs = 10'000;

enum class BusAnswer { kShown, kNoFileManager };

template <typename T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};

BusAnswer show_items(const std::string& path) {
  std::unique_ptr<gchar, GFree<gchar>> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return BusAnswer::kNoFileManager;
  // A connection of its own: the shared one would pin the first bus address
  // for the life of the process.
  std::unique_ptr<gchar, GFree<gchar>> address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return BusAnswer::kNoFileManager;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return BusAnswer::kNoFileManager;

  const gchar* uris[] = {uri.get(), nullptr};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  BusAnswer answer = BusAnswer::kShown;
  if (reply) {
    g_variant_unref(reply);
  } else {
    // A file manager that is slow to answer has the request: asking the
    // opener as well would show the folder twice.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      answer = BusAnswer::kNoFileManager;
    g_error_free(error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return answer;
}

// Reaped in the background: the answer does not wait for the opener.
bool start_opener(const std::string& opener, const std::string& path) { return spawn_detached({opener, path}); }

}  // namespace

DesktopFileRevealer::DesktopFileRevealer(std::string opener) : opener_(std::move(opener)) {}

bool DesktopFileRevealer::reveal(const std::string& path) {
  // Only absolute paths: a relative one means nothing to another program,
  // and one starting with '-' would read as an option.
  if (path.empty() || path.front() != '/') return false;
  if (show_items(path) == BusAnswer::kShown) return true;
  return start_opener(opener_, path);
}

}  // namespace vorn::platform
