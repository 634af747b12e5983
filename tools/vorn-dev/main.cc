#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn-dev/dev_command.h"

namespace vorn::dev {

namespace {
std::vector<DevCommand>& registry() {
  static std::vector<DevCommand> commands;
  return commands;
}

void print_help() {
  std::vector<DevCommand> cmds = registry();
  std::sort(cmds.begin(), cmds.end(), [](const DevCommand& a, const DevCommand& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  std::printf(
      "vorn-dev: a test tool for Vorn's index and recall code (works on the current HOME).\n\n"
      "usage: vorn-dev COMMAND [ARGS]\n\ncommands:\n");
  for (const DevCommand& c : cmds) std::printf("  %-36s %s\n", c.usage, c.summary);
}
}  // namespace

bool register_command(const DevCommand& c) {
  registry().push_back(c);
  return true;
}

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

std::string flag_value(const std::vector<std::string>& args, const std::string& flag,
                       const std::string& fallback) {
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == flag) return args[i + 1];
  return fallback;
}

std::vector<std::string> positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& value_flags) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); i++) {
    if (std::find(value_flags.begin(), value_flags.end(), args[i]) != value_flags.end()) {
      i++;
      continue;
    }
    if (args[i].size() > 2 && args[i].starts_with("--")) continue;
    out.push_back(args[i]);
  }
  return out;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vorn-dev: %s\n", message.c_str());
  return 1;
}

}  // namespace vorn::dev

int main(int argc, char** argv) {
  using namespace vorn::dev;
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    print_help();
    return argc < 2 ? 2 : 0;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const DevCommand& c : registry()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    if (has_flag(args, "--help") || has_flag(args, "-h")) {
      std::printf("usage: vorn-dev %s\n%s\n", c.usage, c.summary);
      return 0;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "vorn-dev: unknown command \"%s\" (see vorn-dev --help)\n", argv[1]);
  return 2;
}
