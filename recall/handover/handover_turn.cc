#include "recall/handover/handover_turn.h"

namespace vorn {

namespace {

HandoverBlockKind kind_of(TranscriptBlockKind kind) {
  switch (kind) {
    case TranscriptBlockKind::SAID:
      return HandoverBlockKind::SAID;
    case TranscriptBlockKind::REASONING:
      return HandoverBlockKind::REASONING;
    case TranscriptBlockKind::TOOL_RUN:
      return HandoverBlockKind::TOOL_RUN;
    case TranscriptBlockKind::TOOL_RESULT:
      return HandoverBlockKind::TOOL_RESULT;
    case TranscriptBlockKind::STOPPED:
      return HandoverBlockKind::STOPPED;
  }
  return HandoverBlockKind::SAID;
}

}  // namespace

std::vector<HandoverBlock> handover_blocks(const std::vector<TranscriptBlock>& blocks) {
  std::vector<HandoverBlock> out;
  out.reserve(blocks.size());
  for (const TranscriptBlock& t : blocks) {
    HandoverBlock b;
    b.kind = kind_of(t.kind);
    b.text = t.text;
    b.tool_name = t.tool_name;
    b.input = t.input;
    b.tool_use_id = t.tool_use_id;
    b.output = t.output;
    b.failed = t.failed;
    out.push_back(std::move(b));
  }
  return out;
}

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
