// Tool runs and results as a handover shows them. A tool's input or output
// can be a whole file, so a handover keeps only the start and the end of
// each (the middle trimmed: at most 160 characters of an input, 240 of an
// output). Each is cut only after the outbound gate has seen it whole, with
// the credentials of the whole conversation known: a cut through a token, a
// JWT's signature or an AWS session token leaves a piece that no longer has
// the shape the gate knows it by, and a value the conversation names
// elsewhere (a password set in one turn, printed bare by a tool) is known
// only from there. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <vector>

#include "capture/transcripts/claude_transcripts.h"
#include "recall/handover/handover_turn.h"

namespace vorn {

inline constexpr size_t HANDOVER_TOOL_INPUT_CHARS = 160;
inline constexpr size_t HANDOVER_TOOL_OUTPUT_CHARS = 240;

// A transcript's messages as handover turns (handover_blocks of each), tool
// texts longer than their length gated, then their middle trimmed.
std::vector<HandoverTurn> transcript_handover_turns(const std::vector<TranscriptMessage>& messages);

}  // namespace vorn
