#include "shell/app/workers.h"

#include <chrono>

#include "shell/app/background_threads.h"

namespace vorn::shell {

// The workers' passes are not built yet: each waits for the end of the process.

void stop_monitor(AppHandle, std::stop_token stop) {
  while (BackgroundThreads::pause_for(stop, std::chrono::hours(1))) {
  }
}

void ambient_watcher(AppHandle, std::stop_token stop) {
  while (BackgroundThreads::pause_for(stop, std::chrono::hours(1))) {
  }
}

}  // namespace vorn::shell
