// vorn-dev invoke: calls a command of the front end's catalogue by name, as
// the desktop shell would, on the current HOME's index with a headless shell
// (nothing opens, nothing is sent). Prints the answer as compact JSON on
// standard output and exits 0; a rejection's text goes to standard error with
// exit 2, as does a name outside the catalogue ("Command {name} not found").
// --list prints one line per command: its name and kind (S or A).
#include <cstdio>

#include "base/json/json_util.h"
#include "commands/command_groups.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/args_text.h"
#include "commands/router/router.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/cli/read_file.h"

namespace vorn::dev {
namespace {

int list_commands() {
  const commands::Catalogue& catalogue = commands::builtin_catalogue();
  if (catalogue.entries().empty())
    return fail("the command catalogue carried in this build does not read");
  for (const commands::CommandEntry& e : catalogue.entries())
    std::printf("%s %s\n", e.name.c_str(), e.kind == commands::CommandKind::kSync ? "S" : "A");
  return 0;
}

int run_invoke(const std::vector<std::string>& args) {
  if (has_flag(args, "--list")) return list_commands();
  // Positional arguments by hand: a JSON text may itself begin with "--".
  if (args.empty() || args.size() > 2) return fail("usage: vorn-dev invoke NAME [JSON | @FILE]");
  const std::string& name = args[0];
  std::string args_json = "{}";
  if (args.size() == 2) {
    if (args[1].starts_with("@")) {
      auto text = read_whole_file(args[1].substr(1));
      if (!text) return fail(text.error());
      args_json = std::move(*text);
    } else {
      args_json = args[1];
    }
    // The page always sends JSON; text that is not JSON is a mistake on the
    // command line, not a call to make.
    if (!commands::is_json_text(args_json)) return fail("the arguments are not JSON: " + args[1]);
  }

  commands::HeadlessPorts ports;
  commands::CommandContext context = ports.context();
  commands::CommandTable table;
  commands::register_command_groups(table);
  commands::Router router(std::move(table), context);
  std::optional<commands::Answer> answer =
      commands::call_and_wait(router, name, std::move(args_json));
  if (!answer) {
    std::fprintf(stderr, "%s\n", commands::command_not_found(name).c_str());
    return 2;
  }
  if (!answer->resolved) {
    std::fprintf(stderr, "%s\n", answer->text.c_str());
    return 2;
  }
  std::printf("%s\n", answer->text.c_str());
  return 0;
}

const bool registered = register_command({"invoke", "invoke NAME [JSON | @FILE] | --list",
                                          "call a front-end command with JSON arguments "
                                          "(headless); --list names every command and its kind",
                                          run_invoke});

}  // namespace
}  // namespace vorn::dev
