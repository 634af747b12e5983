/*
 * Runs the screen capture against the current HOME's index with any Accessibility, whether live or
 * loaded from JSON, and prints what it found.
 */
#include "tools/vorn-dev/capture/capture_run.h"

#include <cstdio>

#include "capture/screen/screen_capture.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {

int run_capture(platform::Accessibility& ax, const std::vector<std::string>& args) {
  std::optional<Db> db = open_index();
  if (!db) return fail("no index: cannot open or create it under the current HOME");
  // A failed switch-on stops before any capture; without --enable, reading browsers being off only
  // draws a warning and the capture still runs.
  if (has_flag(args, "--enable") && !settings_set(*db, "reads_browsers", "1"))
    return fail("cannot switch reading browsers on");
  if (!reads_browsers_enabled(*db))
    std::fprintf(stderr, "vorn-dev: reading browsers is off (run with --enable to switch it on)\n");

  ScreenCaptureResult r = screen_capture(*db, ax);
  for (const FoundConversation& f : r.found)
    std::printf("stored: %s \"%s\"%s\n", f.source.c_str(), f.title.c_str(), f.first_time ? " (new)" : "");
  for (const OpenAssistantPage& p : r.pages) std::printf("open page: %s %s\n", p.source.c_str(), p.url.c_str());
  std::printf("stored %zu conversation%s, %zu open page%s\n", r.found.size(), r.found.size() == 1 ? "" : "s",
              r.pages.size(), r.pages.size() == 1 ? "" : "s");

  // Asked after the capture, reading the same accessibility source again.
  if (has_flag(args, "--focused")) {
    std::optional<std::string> url = focused_page_address(ax);
    std::printf("focused page: %s\n", url ? url->c_str() : "none");
  }
  return 0;
}

}  // namespace vorn::dev
