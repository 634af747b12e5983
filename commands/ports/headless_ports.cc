#include "commands/ports/headless_ports.h"

namespace vorn::commands {

CommandContext HeadlessPorts::context() {
  return CommandContext{
      .paths = paths_from_environment(),
      .clock = &platform::system_clock(),
      .random = &platform::system_random(),
      .index = &index,
      .secrets = &secrets,
      .http = &http,
      .revealer = &revealer,
      .shell = &shell,
      .events = &events,
  };
}

}  // namespace vorn::commands
