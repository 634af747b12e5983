// Standing instructions: the sentences a person keeps telling assistants
// ("always use pnpm", "never commit to main"), found in what they typed and
// counted by how many separate conversations (or projects) said them. Also the
// text tests other modules share: whether a text was typed by the person at
// all, how a text is cut into sentences, which sentences read like
// instructions and the word keys that compare them.
//
// Pure text processing over rows the caller reads from the index: no state,
// no files. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "index/project_queries.h"

namespace vorn {

// One line the person typed. `group` names the separate unit it belongs to
// (a session id, or a project/source name); rows come newest first.
struct ProfileRow {
  std::string group;
  std::string text;
};

struct StandingInstruction {
  std::string text;            // the sentence as typed
  uint32_t conversations = 0;  // distinct groups that said it
};

// At most `limit` instructions, most widely said first (then shorter, then by
// bytes). Items said once are kept; callers that want repeats filter.
std::vector<StandingInstruction> extract_standing_instructions(const std::vector<ProfileRow>& rows,
                                                               size_t limit);

// own_lines rows grouped by their session id.
std::vector<ProfileRow> profile_rows(const std::vector<OwnLine>& lines);

// False for texts a machine wrote or pasted: over 2000 characters, a machine
// marker, a lone opening tag on the first line, a Markdown heading or bold.
bool looks_typed_by_person(std::string_view text);

// Sentences in order; code fences and what lies between them are dropped.
std::vector<std::string> split_sentences(std::string_view text);

bool is_instruction_like(std::string_view sentence);

// Lower-cased runs of letters and digits of 4+ characters that are not stop
// words, sorted by bytes, without repeats.
std::vector<std::string> sentence_word_keys(std::string_view sentence);

// At least half of the representative's words occur in `other` (false when
// either is empty). Both sets sorted as sentence_word_keys gives them.
bool covers_half(const std::vector<std::string>& representative,
                 const std::vector<std::string>& other);

// The opening text of a person's turn: given the texts of the turn's said
// blocks in order, the first that is not blank and passes
// looks_typed_by_person, trimmed and cut to 200 characters as outbound_cut
// cuts (no ellipsis).
std::optional<std::string> first_person_text(const std::vector<std::string_view>& said_texts);

// The "How I work" preamble; empty for an empty list.
std::string how_i_work_text(const std::vector<StandingInstruction>& instructions);

// [{"text":…, "conversations":…}, …] in list order.
ordered_json standing_instructions_json(const std::vector<StandingInstruction>& instructions);

}  // namespace vorn
