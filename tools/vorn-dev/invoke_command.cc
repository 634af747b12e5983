// vorn-dev invoke: calls a command of the front end's catalogue by name, as
// the desktop shell would, on the current HOME's index with a headless shell
// (nothing opens, nothing is sent). Prints the answer as compact JSON on
// standard output and exits 0; a rejection's text goes to standard error with
// exit 2, as does a name outside the catalogue ("Command {name} not found").
// --list prints one line per command: its name and kind (S or A).
//
// With --live first, the command reaches the real services the application
// uses instead of the recording doubles: HTTP through libcurl (to the
// backend and web origin of this build, or VORN_WEB_ORIGIN), the desktop's
// Secret Service, and its file manager. The shell stays headless: no window
// is opened and nothing is pasted.
#include <cstdio>

#include "base/json/json_util.h"
#include "commands/command_groups.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/args_text.h"
#include "commands/router/router.h"
#include "platform/launch/desktop_file_revealer.h"
#include "platform/net/curl_http_client.h"
#include "platform/secrets/secret_service_store.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/cli/read_file.h"

namespace vorn::dev {
namespace {

// The services of the running application, for --live.
struct LiveServices {
  platform::CurlHttpClient http;
  platform::SecretServiceStore secrets;
  platform::DesktopFileRevealer revealer;
};

int list_commands() {
  const commands::Catalogue& catalogue = commands::builtin_catalogue();
  if (catalogue.entries().empty())
    return fail("the command catalogue carried in this build does not read");
  for (const commands::CommandEntry& e : catalogue.entries())
    std::printf("%s %s\n", e.name.c_str(), e.kind == commands::CommandKind::kSync ? "S" : "A");
  return 0;
}

int run_invoke(const std::vector<std::string>& given) {
  if (has_flag(given, "--list")) return list_commands();
  std::vector<std::string> args = given;
  // Positional arguments by hand: a JSON text may itself begin with "--".
  bool live = !args.empty() && args[0] == "--live";
  if (live) args.erase(args.begin());
  if (args.empty() || args.size() > 2)
    return fail("usage: vorn-dev invoke [--live] NAME [JSON | @FILE]");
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
  std::optional<LiveServices> services;
  if (live) {
    services.emplace();
    context.http = &services->http;
    context.secrets = &services->secrets;
    context.revealer = &services->revealer;
  }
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

const bool registered = register_command(
    {"invoke", "invoke [--live] NAME [JSON | @FILE] | --list",
     "call a front-end command with JSON arguments (headless: HTTP, secrets and the file "
     "manager are recorded, not reached; --live reaches them); --list names every command and "
     "its kind",
     run_invoke});

}  // namespace
}  // namespace vorn::dev
