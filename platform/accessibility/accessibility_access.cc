#include "platform/accessibility/accessibility_access.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorn::platform {
namespace {

constexpr int kBusTimeoutMs = 3000;

// The session bus address without autolaunching anything: the environment's,
// else the per-user socket.
std::optional<std::string> session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    std::string path = std::string(r) + "/bus";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
  }
  return std::nullopt;
}

// A private connection to the session bus, registered; null when none.
DBusConnection* connect_session_bus() {
  std::optional<std::string> address = session_bus_address();
  if (!address) return nullptr;
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* conn = dbus_connection_open_private(address->c_str(), &err);
  if (conn && !dbus_bus_register(conn, &err)) {
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    conn = nullptr;
  }
  dbus_error_free(&err);
  return conn;
}

void disconnect(DBusConnection* conn) {
  dbus_connection_close(conn);
  dbus_connection_unref(conn);
}

// Sends a Properties call to the accessibility bus launcher; the reply or null.
DBusMessage* call_properties(DBusConnection* conn, DBusMessage* msg) {
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, msg, kBusTimeoutMs, &err);
  dbus_error_free(&err);
  return reply;
}

constexpr const char* kService = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kEnabled = "IsEnabled";

}  // namespace

bool a11y_status_enabled() {
  DBusConnection* conn = connect_session_bus();
  if (!conn) return false;
  bool on = false;
  DBusMessage* msg = dbus_message_new_method_call(kService, kPath, kProperties, "Get");
  const char* iface = kStatus;
  const char* prop = kEnabled;
  if (msg && dbus_message_append_args(msg, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop,
                                      DBUS_TYPE_INVALID)) {
    if (DBusMessage* reply = call_properties(conn, msg)) {
      DBusMessageIter it, variant;
      if (dbus_message_iter_init(reply, &it) &&
          dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
          dbus_bool_t v = FALSE;
          dbus_message_iter_get_basic(&variant, &v);
          on = v;
        }
      }
      dbus_message_unref(reply);
    }
  }
  if (msg) dbus_message_unref(msg);
  disconnect(conn);
  return on;
}

bool set_a11y_status_enabled(bool on) {
  DBusConnection* conn = connect_session_bus();
  if (!conn) return false;
  bool done = false;
  DBusMessage* msg = dbus_message_new_method_call(kService, kPath, kProperties, "Set");
  if (msg) {
    DBusMessageIter it, variant;
    const char* iface = kStatus;
    const char* prop = kEnabled;
    dbus_bool_t value = on ? TRUE : FALSE;
    dbus_message_iter_init_append(msg, &it);
    bool built = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface) &&
                 dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &prop) &&
                 dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "b", &variant);
    if (built) {
      built = dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
      built = dbus_message_iter_close_container(&it, &variant) && built;
    }
    if (built) {
      if (DBusMessage* reply = call_properties(conn, msg)) {
        done = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        dbus_message_unref(reply);
      }
    }
    dbus_message_unref(msg);
  }
  disconnect(conn);
  return done;
}

}  // namespace vorn::platform
