/*
 * Binds each permission command to a lambda holding a copy of PermissionPorts, whose reference
 * members still reach the caller's ports, and answers straight from the port. Each setter or check
 * answers with what the port reports after acting, not with what was asked, and the settings,
 * request and glass bodies answer null or a constant.
 */
#include "shell/login/permission_commands.h"

namespace vorn::shell {

using commands::BodyResult;
using commands::CommandArgs;
using commands::CommandContext;

void register_permission_commands(commands::CommandTable& table, PermissionPorts ports) {
  table.add("open_at_login", [ports](const CommandArgs&, const CommandContext&) -> BodyResult {
    return ports.login.enabled();
  });
  table.add("set_open_at_login", [ports](const CommandArgs& args, const CommandContext&) -> BodyResult {
    // A call without "on" does not resolve, as the router test checks.
    if (args.boolean("on")) {
      ports.login.register_item();
    } else {
      ports.login.unregister_item();
    }
    // What holds now, so the page sees a change that did not take.
    return ports.login.enabled();
  });
  table.add("accessibility_granted", [ports](const CommandArgs&, const CommandContext&) -> BodyResult {
    return ports.accessibility.granted();
  });
  table.add("request_accessibility", [ports](const CommandArgs&, const CommandContext&) -> BodyResult {
    // Asking only while not granted keeps a granted permission from prompting again; the test
    // counts one request over two calls.
    if (!ports.accessibility.granted()) ports.accessibility.request();
    return nullptr;
  });
  table.add("open_accessibility_settings", [ports](const CommandArgs&, const CommandContext&) -> BodyResult {
    ports.settings.open(platform::SettingsPane::kAccessibility);
    return nullptr;
  });
  table.add("open_notification_settings", [ports](const CommandArgs&, const CommandContext&) -> BodyResult {
    ports.settings.open(platform::SettingsPane::kNotifications);
    return nullptr;
  });
  table.add("notify_sample", [ports](const CommandArgs&, const CommandContext&) -> BodyResult {
    ports.notifier.notify("Vorn is set up", "This is what you will see when a conversation is read.");
    return true;
  });
  table.add("native_glass",
            [](const CommandArgs&, const CommandContext&) -> BodyResult { return false; });
}

}  // namespace vorn::shell
