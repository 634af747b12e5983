// The programs on an X display, as the clipboard tells who fetched from it
// and the paste tells whom its keys went to: each program is a connection to
// the server, and every window it makes carries the base of the connection's
// resource ids (the server's resource mask cleared off the window's id).
// Plain Xlib calls on the connection given; a connection is used by one
// thread at a time.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "platform/input/clipboard.h"

namespace vorn::shell {

// The program that made the window `window` (any window: a top-level, a
// hidden one it fetches the clipboard with, a child).
platform::ClientId x_client_of(Display* dpy, Window window);

// The program of this connection.
platform::ClientId x_own_client(Display* dpy);

// The window keys typed now go to: the one with the input focus or, while
// the focus follows the pointer (PointerRoot), the deepest window under the
// pointer. None when no window has the focus, or only the root window.
std::optional<Window> x_key_window(Display* dpy);

}  // namespace vorn::shell
