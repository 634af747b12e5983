// The two long-lived workers setup starts: the usage-limit monitor (indexing
// passes, stops at the usage limit, the relay) and the brief-and-carry watcher
// (screen capture, carrying a grab, pasting the brief). Each runs until its
// token asks it to stop.
#pragma once

#include <stop_token>

#include "shell/app/app_handle.h"

namespace vorn::shell {

void stop_monitor(AppHandle app, std::stop_token stop);
void ambient_watcher(AppHandle app, std::stop_token stop);

}  // namespace vorn::shell
