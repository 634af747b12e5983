/*
 * Keeps the list of subcommands that files add through static initialisers, and provides the small
 * argument helpers they share.
 */
#include "tools/vorn-dev/cli/dev_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vorn::dev {

namespace {
// A function-local static is built on its first call, so registering works whatever order the
// files' static initialisers run in.
std::vector<DevCommand>& registry() {
  static std::vector<DevCommand> commands;
  return commands;
}
}  // namespace

const std::vector<DevCommand>& registered_commands() { return registry(); }

bool register_command(const DevCommand& c) {
  registry().push_back(c);
  return true;
}

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

std::string flag_value(const std::vector<std::string>& args, const std::string& flag,
                       const std::string& fallback) {
  // Only the first occurrence counts, and a flag given last, with no value after it, gives the
  // fallback.
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == flag) return args[i + 1];
  return fallback;
}

std::vector<std::string> positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& value_flags) {
  std::vector<std::string> out;
  // For example, {"--limit","5","q","--all"} with value_flags {"--limit"} gives {"q"}; "--" alone
  // and single-dash arguments are kept.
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
