/*
 * Opens an address with GIO's default handler, turning a failure into GIO's message, or a fixed
 * sentence when GIO gives none.
 */
#include "platform/launch/gio_url_opener.h"

#include <gio/gio.h>

namespace vorn::platform {

std::expected<void, std::string> GioUrlOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string message = error && error->message ? error->message : "The browser could not be opened.";
  g_clear_error(&error);
  return std::unexpected(message);
}

}  // namespace vorn::platform
