// The conversation as a handover sees it: turns made of blocks (said text,
// private reasoning, tool runs, tool results, stops by the person), and what
// the caller knows about the conversation besides its turns. Plain data;
// thread-safe to share read-only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "capture/transcripts/claude_transcripts.h"

namespace vorn {

// Declared in the order the kinds are listed wherever a turn is described.
enum class HandoverBlockKind { SAID, REASONING, TOOL_RUN, TOOL_RESULT, STOPPED };

// One piece of a turn. Which fields carry data depends on the kind:
// said and reasoning use `text`; a tool run `tool_name` and `input`; a tool
// result `tool_use_id`, `output` and `failed`; a stop uses none.
struct HandoverBlock {
  HandoverBlockKind kind = HandoverBlockKind::SAID;
  std::string text;
  std::string tool_name;
  std::string input;
  std::string tool_use_id;  // carried, never rendered or counted
  std::string output;
  bool failed = false;  // the tool reported an error

  bool operator==(const HandoverBlock&) const = default;
};

struct HandoverTurn {
  std::vector<HandoverBlock> blocks;
  bool from_assistant = false;  // false: a turn of the person

  bool operator==(const HandoverTurn&) const = default;
};

struct HandoverContext {
  std::string source;                              // the source id, inserted unchanged
  std::string when;                                // relative time text from the caller
  std::string project;                             // may be empty
  std::string resume_point;                        // the person's last prompt; may be empty
  std::vector<std::string> standing_instructions;  // at most 24, in order
  std::vector<std::pair<std::string, std::string>> team_instructions;  // (member name, instruction)
};

// A transcript message's blocks as handover blocks: same kinds, same data,
// one for one, in order.
std::vector<HandoverBlock> handover_blocks(const std::vector<TranscriptBlock>& blocks);

// Constructors for the common block kinds.
HandoverBlock said_block(std::string text);
HandoverBlock reasoning_block(std::string text);
HandoverBlock tool_run_block(std::string tool_name, std::string input);
HandoverBlock tool_result_block(std::string tool_use_id, std::string output, bool failed);
HandoverBlock stopped_block();

}  // namespace vorn
