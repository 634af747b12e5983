// The one object a command body gets besides its arguments: where things are,
// the ports through which it reaches the clock, randomness, the index and
// everything outside the process, and the hosted backend this build talks to. Bodies use these instead of globals, so the
// same body runs in the application, in vorn-dev and in tests.
//
// The context is made once by its owner (the application, the harness, a
// test), outlives the router, and is shared by every body at once: every port
// must be thread-safe. Bodies get it const: they use the ports, never
// repoint them. The pointers are never null.
#pragma once

#include <optional>
#include <string>

#include "commands/ports/backend.h"
#include "commands/ports/event_sink.h"
#include "commands/ports/index_opener.h"
#include "commands/ports/shell_port.h"
#include "platform/launch/file_revealer.h"
#include "platform/net/http_client.h"
#include "platform/secrets/secret_store.h"
#include "platform/system/clock.h"
#include "platform/system/random_source.h"

namespace vorn::commands {

struct CommandPaths {
  std::optional<std::string> home;         // the person's home folder
  std::optional<std::string> app_support;  // where other programs keep their state
  std::optional<std::string> data;         // Vorn's own data folder (may not exist yet)
  std::optional<std::string> downloads;    // where files made for the person go
  std::optional<std::string> programs;     // the folder of the running program (vorn-mcp beside it)
};

// The places as the environment (HOME, XDG_*) names them now, and the
// running program's folder.
CommandPaths paths_from_environment();

struct CommandContext {
  CommandPaths paths;
  platform::Clock* clock;
  platform::RandomSource* random;
  IndexOpener* index;
  platform::SecretStore* secrets;
  platform::HttpClient* http;
  platform::FileRevealer* revealer;
  ShellPort* shell;
  EventSink* events;
  // The hosted backend and web origin of this build (tests point it at a
  // server of their own).
  BackendBuild backend = built_in_backend();
};

}  // namespace vorn::commands
