/*
 * Checks the text against each marker in turn and stops at the first one found.
 */
#include "recall/text/machine_text.h"

namespace vorn {

bool is_machine_text(std::string_view text) {
  for (std::string_view m : machine_text_markers)
    if (text.find(m) != std::string_view::npos) return true;
  return false;
}

}  // namespace vorn
