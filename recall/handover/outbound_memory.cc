#include "recall/handover/outbound_memory.h"

#include "recall/outbound/outbound.h"

namespace vorn {

std::string outbound_project_memory(const ProjectMemory& memory) {
  return outbound_document(render_project_memory(memory), kProjectMemoryText);
}

}  // namespace vorn
