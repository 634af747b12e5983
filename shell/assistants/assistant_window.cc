/*
 * Applies the assistant-window rules through the AssistantWindowOps interface. It looks up the id,
 * then either reuses an existing window or checks the address and creates one. A carry opens the
 * window first and then hands the carry script to run_in_page. Failures come back as sentences for
 * the person, built from the constants and the two text helpers.
 */
#include "shell/assistants/assistant_window.h"

#include <glib.h>

#include "shell/assistants/page_scripts.h"

namespace vorn::shell {

std::string could_not_open_text(std::string_view name, std::string_view reason) {
  return "Could not open " + std::string(name) + ": " + std::string(reason);
}

std::string could_not_reach_text(std::string_view reason) {
  return "Could not reach the assistant: " + std::string(reason);
}

// An address passes only if GLib parses it as an absolute URI with a non-empty host; a relative
// path such as /chat does not parse. The parse error is discarded because only the outcome
// matters.
bool is_openable_address(std::string_view address) {
  std::string text(address);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  g_clear_error(&error);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  bool ok = host && *host;
  g_uri_unref(uri);
  return ok;
}

std::expected<void, std::string> open_assistant_window(AssistantWindowOps& window,
                                                       const std::vector<WebAssistant>& assistants,
                                                       std::string_view id) {
  const WebAssistant* assistant = find_assistant(assistants, id);
  if (!assistant) return std::unexpected(std::string(kUnknownAssistantText));
  // An existing window is reused without checking the address; the address is checked only before
  // a window is made.
  if (window.exists()) {
    window.reuse(*assistant);
    return {};
  }
  if (!is_openable_address(assistant->address)) return std::unexpected(std::string(kBadAddressText));
  std::expected<void, std::string> made = window.create(*assistant);
  if (!made) return std::unexpected(could_not_open_text(assistant->name, made.error()));
  return {};
}

std::expected<void, std::string> carry_into_assistant_window(AssistantWindowOps& window,
                                                             const std::vector<WebAssistant>& assistants,
                                                             std::string_view id, std::string_view text) {
  if (std::expected<void, std::string> opened = open_assistant_window(window, assistants, id); !opened) {
    return opened;
  }
  if (!window.exists()) return std::unexpected(std::string(kWindowDidNotOpenText));
  // The text goes into the script as a JSON string literal, and run_in_page may hold the script
  // until the page being loaded has finished.
  std::expected<void, std::string> ran = window.run_in_page(carry_script(text));
  if (!ran) return std::unexpected(could_not_reach_text(ran.error()));
  return {};
}

std::expected<void, std::string> open_in_browser(const std::vector<WebAssistant>& assistants,
                                                 std::string_view id, platform::UrlOpener& browser) {
  const WebAssistant* assistant = find_assistant(assistants, id);
  if (!assistant) return std::unexpected(std::string(kUnknownAssistantText));
  // The address goes to the browser without the is_openable_address check, and a failure is
  // prefixed with the assistant's name.
  std::expected<void, std::string> opened = browser.open(assistant->address);
  if (!opened) return std::unexpected(could_not_open_text(assistant->name, opened.error()));
  return {};
}

}  // namespace vorn::shell
