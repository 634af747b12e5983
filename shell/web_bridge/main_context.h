// Running work on the GTK main thread from any thread: windows, views and
// their replies are touched only there.
#pragma once

#include <functional>

#include "shell/app/app_handle.h"

namespace vorn::shell {

// Queues `work` on the default main context; it runs on the main thread on a
// later turn of the loop (never inside this call). Thread-safe. Work still
// queued when the loop has ended is dropped with the context.
void run_on_main(std::function<void()> work);

// True on the thread that runs the default main context.
bool on_main_thread();

// MainThread over run_on_main.
class GlibMainThread : public MainThread {
 public:
  void post(std::function<void()> work) override { run_on_main(std::move(work)); }
};

}  // namespace vorn::shell
