// Drawing a composited web view again where another window uncovered it.
// Without a compositing manager (bare X, openbox, i3 and most tiling
// managers) a window must draw what it is shown again: the X server asks for
// just the uncovered part. The engine's compositor (WebKitGTK's accelerated
// backing store under GTK 3) draws nothing into a part of the view drawn
// alone, only into the view drawn whole, so the uncovered part stayed the
// window's flat background until the page next changed (a pointer moving
// over it). Here a draw of part of the view asks at once for the whole view
// to be drawn, in the next frame. Views drawn without the compositor draw
// any part, and need none of this. Main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace vorn::shell {

// For the life of the view.
void redraw_whole_when_exposed(WebKitWebView* view);

}  // namespace vorn::shell
