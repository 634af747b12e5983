// vorn-dev capture-screen: runs the accessibility capture over the desktop's
// live accessibility trees (AT-SPI2).
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/accessibility/atspi_accessibility.h"
#include "tools/vorn-dev/capture/ax_tree_json.h"
#include "tools/vorn-dev/capture/capture_run.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

int run_capture_screen(const std::vector<std::string>& args) {
  std::unique_ptr<platform::Accessibility> ax = platform::make_atspi_accessibility();
  // Exit status 3, not fail's 1, tells an unreadable desktop apart from other errors.
  if (!ax->trusted()) {
    std::fprintf(stderr,
                 "vorn-dev: cannot read the screen: no session bus, no accessibility bus, or toolkit "
                 "accessibility is off (org.a11y.Status IsEnabled)\n");
    return 3;
  }
  std::string save = flag_value(args, "--save", "");
  // The trees are saved before the capture runs, from a walk of their own; a write failure returns
  // 1 and skips the capture.
  if (!save.empty()) {
    std::ofstream out(save, std::ios::binary);
    out << json_dump_pretty(save_ax_trees(*ax)) << "\n";
    if (!out) return fail("cannot write " + save);
  }
  // Flags such as --enable and --focused are passed through to run_capture.
  return run_capture(*ax, args);
}

const bool registered = register_command(
    {"capture-screen", "capture-screen [--enable] [--focused] [--save FILE.json]",
     "run the accessibility capture over the live desktop (--save: also write the trees read, for capture-tree)",
     run_capture_screen});

}  // namespace
}  // namespace vorn::dev
