#include "shell/web_bridge/main_context.h"

#include <glib.h>

namespace vorn::shell {
namespace {

gboolean run_once(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (...) {
    // Work posted here must not end the loop.
  }
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), drop);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace vorn::shell
