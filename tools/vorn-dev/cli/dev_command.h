// vorn-dev: a test tool (not installed) that drives what has no command of its
// own. Each subcommand lives in its own file and registers itself here; the
// program (tools/vorn-dev/main.cc) runs the one named.
#pragma once

#include <string>
#include <vector>

namespace vorn::dev {

// Runs a subcommand with the arguments after its name; returns the exit status.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct DevCommand {
  const char* name;
  const char* usage;    // "init" or "search QUERY [--limit N]"
  const char* summary;  // one line
  CommandFn run;
};

// Called from a static initialiser in each command's file.
bool register_command(const DevCommand& c);
// Every subcommand registered so far, in the order they registered.
const std::vector<DevCommand>& registered_commands();

// Small argument helpers shared by the subcommands.
bool has_flag(const std::vector<std::string>& args, const std::string& flag);
// The value after "--name", or the fallback.
std::string flag_value(const std::vector<std::string>& args, const std::string& flag,
                       const std::string& fallback);
// Arguments that are neither flags nor flag values (flags taking a value are named).
std::vector<std::string> positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& value_flags);
// Prints "vorn-dev: <message>" to stderr and returns 1.
int fail(const std::string& message);

}  // namespace vorn::dev
