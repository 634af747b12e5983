// The synchronous commands around what the person grants Vorn and the
// desktop's settings: opening at login (open_at_login, set_open_at_login),
// reading other applications' windows (accessibility_granted,
// request_accessibility, open_accessibility_settings), and notifications
// (notify_sample, open_notification_settings), with native_glass (false: no
// desktop here offers the glass material). They run on the main thread; each
// asks its port at once.
#pragma once

#include "commands/router/command_table.h"
#include "platform/accessibility/accessibility_access.h"
#include "platform/desktop_entries/login_item.h"
#include "platform/launch/system_settings.h"
#include "platform/notifications/notifier.h"

namespace vorn::shell {

struct PermissionPorts {
  platform::LoginItem& login;
  platform::AccessibilityAccess& accessibility;
  platform::SystemSettings& settings;
  platform::Notifier& notifier;
};

// The ports must outlive the table.
void register_permission_commands(commands::CommandTable& table, PermissionPorts ports);

}  // namespace vorn::shell
