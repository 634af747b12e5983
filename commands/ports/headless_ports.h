// A command context without a desktop, for vorn-dev and tests: the system
// clock and randomness, the index under the current HOME, and recording
// doubles for the secret store, HTTP, the file manager, the shell and events
// (so nothing leaves the machine and every outside effect can be inspected).
// Tests may point fields of the context at other ports (a ManualClock,
// NoIndex). The bundle must outlive the contexts it hands out.
#pragma once

#include "commands/ports/command_context.h"
#include "commands/ports/recording_events.h"
#include "commands/ports/recording_shell.h"
#include "platform/launch/fake_file_revealer.h"
#include "platform/net/fake_http_client.h"
#include "platform/secrets/fake_secret_store.h"

namespace vorn::commands {

struct HeadlessPorts {
  HomeIndex index;
  platform::MemorySecretStore secrets;
  platform::RecordingHttpClient http;
  platform::RecordingFileRevealer revealer;
  RecordingShell shell;
  RecordingEventSink events;

  // Paths as the environment names them when this is called.
  CommandContext context();
};

}  // namespace vorn::commands
