#include "recall/handover/tool_texts.h"

#include <string>

#include "base/text/utf8.h"
#include "capture/transcripts/transcript_text.h"
#include "recall/outbound/outbound.h"

namespace vorn {

namespace {

// The conversation's texts in the order a handover shows them, a line each
// at least, so that what the gate reads across lines (an AWS key id before
// its secret, a key's block) reads as it would in the rendering.
std::string conversation_texts(const std::vector<TranscriptMessage>& messages) {
  std::string text;
  for (const TranscriptMessage& m : messages) {
    for (const TranscriptBlock& b : m.blocks) {
      for (const std::string* part : {&b.text, &b.tool_name, &b.input, &b.output}) {
        if (part->empty()) continue;
        text += *part;
        text += '\n';
      }
    }
  }
  return text;
}

// The tool text as it goes out: whole when short enough (the handover's own
// gate sees it), else gated and then cut.
void shorten_after_gate(std::string& text, size_t n, const std::vector<FoundSecret>& known) {
  if (char_count(text) <= n) return;
  text = trim_middle(outbound_quote(text, known), n);
}

}  // namespace

std::vector<HandoverTurn> transcript_handover_turns(
    const std::vector<TranscriptMessage>& messages) {
  bool long_tool_text = false;
  for (const TranscriptMessage& m : messages)
    for (const TranscriptBlock& b : m.blocks)
      long_tool_text = long_tool_text || char_count(b.input) > HANDOVER_TOOL_INPUT_CHARS ||
                       char_count(b.output) > HANDOVER_TOOL_OUTPUT_CHARS;
  std::vector<FoundSecret> known;
  if (long_tool_text) known = find_secrets(conversation_texts(messages));
  std::vector<HandoverTurn> turns;
  turns.reserve(messages.size());
  for (const TranscriptMessage& m : messages) {
    HandoverTurn turn{handover_blocks(m.blocks), m.from_assistant};
    for (HandoverBlock& b : turn.blocks) {
      shorten_after_gate(b.input, HANDOVER_TOOL_INPUT_CHARS, known);
      shorten_after_gate(b.output, HANDOVER_TOOL_OUTPUT_CHARS, known);
    }
    turns.push_back(std::move(turn));
  }
  return turns;
}

}  // namespace vorn
