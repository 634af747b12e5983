// Turn selection: which turns of a conversation a handover carries. Turns that
// only greet or acknowledge are left out; the first and the last turn always
// stay; when the rest is larger than the caller's character budget the least
// telling turns are dropped until it fits, a tool run and the tool result that
// answers it together or not at all. Sizes count characters, never bytes.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <vector>

#include "recall/handover/handover_turn.h"

namespace vorn {

// What compose_handover allows a conversation.
inline constexpr size_t handover_budget_chars = 600000;

struct TurnSelection {
  std::vector<bool> keep;   // one flag per turn
  size_t said_nothing = 0;  // left out as greetings or acknowledgements
  size_t dropped = 0;       // left out to fit the budget
};

TurnSelection select_turns(const std::vector<HandoverTurn>& turns, size_t budget);

// Characters of a turn as rendered, with a fixed allowance per block for its
// markup: said and reasoning text + 24; tool name + input + 24; tool output
// + 32; a stop 24.
size_t turn_size(const std::vector<HandoverBlock>& blocks);

// Characters in the turn's reasoning blocks.
size_t reasoning_chars(const std::vector<HandoverBlock>& blocks);

// Some said text of the turn has a sentence that reads like a standing
// instruction (code fences excluded).
bool states_instruction(const std::vector<HandoverBlock>& blocks);

// How telling each turn is, from its reasoning, failures, stops, instructions
// and size, weighted towards later turns (0.55 for the first, 1.0 for the last).
std::vector<double> turn_scores(const std::vector<HandoverTurn>& turns);

// Turn indices in the order they are considered for dropping: ascending
// score, equal scores by ascending index.
std::vector<size_t> turn_order(const std::vector<double>& scores);

}  // namespace vorn
