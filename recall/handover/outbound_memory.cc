#include "recall/handover/outbound_memory.h"

#include "recall/handover/redact.h"

namespace vorn {

std::string outbound_project_memory(const ProjectMemory& memory) {
  return redact_secrets(render_project_memory(memory), true, kProjectMemoryText, {});
}

}  // namespace vorn
