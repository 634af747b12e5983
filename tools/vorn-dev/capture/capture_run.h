// The part capture-tree and capture-screen share: run the capture on the
// current HOME's index and print what it found.
#pragma once

#include <string>
#include <vector>

#include "platform/accessibility/accessibility.h"

namespace vorn::dev {

// Opens the index; with "--enable" switches reading browsers on first; runs
// the capture and prints one line per stored conversation and open page,
// then a count; with "--focused", also the page whose empty message field
// has the focus. Gives the exit status.
int run_capture(platform::Accessibility& ax, const std::vector<std::string>& args);

}  // namespace vorn::dev
