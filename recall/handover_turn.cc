/*
 * Builds each kind of handover block. Each builder sets the kind and only the fields that kind
 * carries, and leaves every other HandoverBlock field at its default. Strings are taken by value,
 * so a caller can move them in without copying.
 */
#include "recall/handover_turn.h"

namespace vorn {

HandoverBlock said_block(std::string text) {
  HandoverBlock b;
  b.kind = HandoverBlockKind::SAID;
  b.text = std::move(text);
  return b;
}

HandoverBlock reasoning_block(std::string text) {
  HandoverBlock b;
  b.kind = HandoverBlockKind::REASONING;
  b.text = std::move(text);
  return b;
}

HandoverBlock tool_run_block(std::string tool_name, std::string input) {
  HandoverBlock b;
  b.kind = HandoverBlockKind::TOOL_RUN;
  b.tool_name = std::move(tool_name);
  b.input = std::move(input);
  return b;
}

HandoverBlock tool_result_block(std::string tool_use_id, std::string output, bool failed) {
  HandoverBlock b;
  b.kind = HandoverBlockKind::TOOL_RESULT;
  b.tool_use_id = std::move(tool_use_id);
  b.output = std::move(output);
  b.failed = failed;
  return b;
}

HandoverBlock stopped_block() {
  HandoverBlock b;
  b.kind = HandoverBlockKind::STOPPED;
  return b;
}

}  // namespace vorn
