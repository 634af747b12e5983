// The pages' command bridge: the message handler "vorn" of one application
// view, wired to the command dispatcher. Each message is one call; its answer
// goes back to the page on the main thread, exactly once, whatever thread the
// dispatcher answers on. An answer for a view that has been destroyed is
// dropped. Calls from a page that is not on the application's origin are
// refused without reaching the dispatcher.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app/command_dispatch.h"

namespace vorn::shell {

// Registers the handler on the view's content manager (main thread). The
// dispatcher must outlive the view.
void attach_command_bridge(WebKitWebView* view, WebKitUserContentManager* content,
                           CommandDispatch& commands);

// The reply text the page's global reads: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string reply_text(const CommandAnswer& answer);

}  // namespace vorn::shell
