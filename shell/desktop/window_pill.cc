/*
 * Shows the pill window on expand and collapse alike, recording only the state, or does nothing
 * without one.
 */
#include "shell/desktop/window_pill.h"

namespace vorn::shell {

void WindowPill::expand() {
  if (!windows_.find(kPill)) return;
  windows_.show(kPill);
  expanded_ = true;
}

void WindowPill::collapse() {
  if (!windows_.find(kPill)) return;
  windows_.show(kPill);
  expanded_ = false;
}

}  // namespace vorn::shell
