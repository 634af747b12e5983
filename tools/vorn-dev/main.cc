// vorn-dev: the program. Its subcommands register themselves from the
// folders beside this one (indexing/, reading/, capture/) and invoke_command.cc.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

// The commands are sorted by name with strcmp so that help lists them alphabetically, whatever
// order they registered in.
void print_help() {
  std::vector<DevCommand> cmds = registered_commands();
  std::sort(cmds.begin(), cmds.end(), [](const DevCommand& a, const DevCommand& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  std::printf(
      "vorn-dev: a test tool for Vorn's index and recall code (works on the current HOME).\n\n"
      "usage: vorn-dev COMMAND [ARGS]\n\ncommands:\n");
  for (const DevCommand& c : cmds) std::printf("  %-36s %s\n", c.usage, c.summary);
}

}  // namespace
}  // namespace vorn::dev

int main(int argc, char** argv) {
  using namespace vorn::dev;
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    print_help();
    // Running with no command is a usage error and exits 2. An explicit help request exits 0.
    return argc < 2 ? 2 : 0;
  }
  // The program and command names are dropped, so each command sees only its own arguments.
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const DevCommand& c : registered_commands()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    // --help or -h anywhere among the arguments prints the usage instead of running the command.
    if (has_flag(args, "--help") || has_flag(args, "-h")) {
      std::printf("usage: vorn-dev %s\n%s\n", c.usage, c.summary);
      return 0;
    }
    return c.run(args);
  }
  // A name that matches no registered command goes to standard error with exit 2.
  std::fprintf(stderr, "vorn-dev: unknown command \"%s\" (see vorn-dev --help)\n", argv[1]);
  return 2;
}
