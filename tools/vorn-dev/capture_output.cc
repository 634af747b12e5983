/*
 * Prints a screen capture's results, one line per conversation and page followed by a count, and
 * the focused page's address or "none".
 */
#include "tools/vorn-dev/capture_output.h"

#include <cstdio>

namespace vorn::dev {

void print_capture(const ScreenCaptureResult& r) {
  // A count of exactly 1 drops the plural s.
  for (const FoundConversation& f : r.found)
    std::printf("stored: %s \"%s\"%s\n", f.source.c_str(), f.title.c_str(), f.first_time ? " (new)" : "");
  for (const OpenAssistantPage& p : r.pages) std::printf("open page: %s %s\n", p.source.c_str(), p.url.c_str());
  std::printf("stored %zu conversation%s, %zu open page%s\n", r.found.size(), r.found.size() == 1 ? "" : "s",
              r.pages.size(), r.pages.size() == 1 ? "" : "s");
}

void print_focused(platform::Accessibility& ax) {
  std::optional<std::string> url = focused_page_address(ax);
  std::printf("focused page: %s\n", url ? url->c_str() : "none");
}

}  // namespace vorn::dev
