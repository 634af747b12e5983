// A project memory as it leaves the machine, whichever way it goes: the
// clipboard, an assistant's message box, the team folder or the published
// page on the hosted backend. Every one of those gets the same text: the
// Markdown rendering with its credentials replaced and, when any were, the
// note at the top saying so. Pure; thread-safe.
#pragma once

#include <string>

#include "recall/memory/project_memory.h"

namespace vorn {

// render_project_memory, then the outbound gate naming "this project memory".
std::string outbound_project_memory(const ProjectMemory& memory);

}  // namespace vorn
