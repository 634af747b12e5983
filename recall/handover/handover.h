// Handover composition: the text that carries one conversation to the next
// assistant. Instructions that tell the receiving assistant what it is looking
// at and who it is talking to, the conversation turn by turn, and a closing
// reminder, in one of two renderings: tagged (XML-like elements, for Claude
// and Cowork) or Markdown (every other assistant, and files people read).
// Turns are chosen under a character budget first and secrets are redacted
// from the finished text last. Pure functions, never failing; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recall/handover/handover_turn.h"

namespace vorn {

// The finished handover: selected, rendered and redacted.
std::string compose_handover(const std::vector<HandoverTurn>& turns, const HandoverContext& context,
                             bool markdown);

// True (Markdown) unless the lower-cased key contains "claude" or "cowork".
bool is_non_claude_source(std::string_view key);

// Whether the conversation was read off a page rather than a file: false
// exactly for claude-code, cowork, cursor, vscode and windsurf (case-sensitive).
bool is_page_source(std::string_view source);

// WHERE IT GOT TO: the person's first and last topics over all turns, and
// the exchange count.
std::string summary_lines(const std::vector<HandoverTurn>& turns);

// The closing reminder, with "Pick up from: …" when there is a resume point.
std::string closing_line(const HandoverContext& context);

// "1 turn" or "{k} turns".
std::string turn_count_text(size_t k);

// "&", "<" and ">" as entities (ampersands first); quotes stay.
std::string escape_tagged(std::string_view text);

}  // namespace vorn
