#include "base/work_steps.h"

#include <atomic>

namespace vorn {
namespace {

std::atomic<StepWatcher> g_watcher{nullptr};

}  // namespace

void watch_steps(StepWatcher watcher) { g_watcher.store(watcher); }

void reach_step(std::string_view step) {
  if (StepWatcher w = g_watcher.load()) w(step);
}

}  // namespace vorn
