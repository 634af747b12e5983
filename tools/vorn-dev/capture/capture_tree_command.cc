// vorn-dev capture-tree FILE.json: runs the accessibility capture over a tree
// saved as JSON (see ax_tree_json.h; `capture-screen --save` writes one).
#include <cstdio>

#include "base/json/json_util.h"
#include "platform/accessibility/fake_accessibility.h"
#include "tools/vorn-dev/capture/ax_tree_json.h"
#include "tools/vorn-dev/capture/capture_run.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/cli/read_file.h"

namespace vorn::dev {
namespace {

int run_capture_tree(const std::vector<std::string>& args) {
  // No flag takes a value here, so every argument other than a --flag counts as a file, and
  // exactly one is needed.
  std::vector<std::string> files = positionals(args, {});
  if (files.size() != 1) return fail("usage: vorn-dev capture-tree FILE.json [--enable] [--focused]");
  auto text = read_whole_file(files[0]);
  if (!text) return fail(text.error());
  std::optional<json> doc = parse_json(*text);
  if (!doc) return fail("cannot read " + files[0] + " as JSON");
  platform::FakeAccessibility ax;
  // A shape error is prefixed with the file name; otherwise the capture runs over the in-memory
  // tree with the same flags run_capture reads.
  if (std::optional<std::string> err = load_ax_tree(*doc, ax)) return fail(files[0] + ": " + *err);
  return run_capture(ax, args);
}

const bool registered = register_command(
    {"capture-tree", "capture-tree FILE.json [--enable] [--focused]",
     "run the accessibility capture over a saved tree (--enable: switch reading browsers on first)",
     run_capture_tree});

}  // namespace
}  // namespace vorn::dev
