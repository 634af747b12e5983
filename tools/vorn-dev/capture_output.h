// Printing what a capture found, shared by capture-tree and capture-screen.
#pragma once

#include "index/screen_capture.h"
#include "platform/accessibility.h"

namespace vorn::dev {

// One line per stored conversation and open page, then a count; with
// `focused`, also the page whose empty message field has the focus.
void print_capture(const ScreenCaptureResult& r);
void print_focused(platform::Accessibility& ax);

}  // namespace vorn::dev
