// The script put into every page of the application's own origin before the
// page's scripts run: the global `vorn` with `invoke(command, args)` (a
// promise of the command's answer, rejected with the bare error text) and
// `listen(event, handler)` (a promise of the function that stops listening),
// over the view's message handler "vorn". Events reach the page through the
// global dispatch function it defines; one the application marks as a state
// is kept, and a listener that starts later hears the latest at once.
#pragma once

#include <string_view>

namespace vorn::shell {

// The message handler's name (window.webkit.messageHandlers.vorn).
inline constexpr const char* kCommandHandlerName = "vorn";
// What the application calls to deliver an event: name and payload JSON text.
inline constexpr std::string_view kDispatchFunction = "__vornDispatch";

std::string_view page_global_script();

}  // namespace vorn::shell
