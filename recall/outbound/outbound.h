// The outbound gate: the one way a text made from the person's index leaves
// Vorn. Whatever goes out passes through it first: a handover or a project
// memory (the clipboard, a file in Downloads, another company's assistant, the
// published page), a turn or a title vorn-mcp quotes, the standing
// instructions in the team folder's context file, a title or a project name
// in a team file's name and front matter, every answer the front end
// receives. Credentials the person once typed into a conversation then never
// travel with it, whichever exit it takes.
//
// Two forms. A whole document gets the redaction note at its top, naming
// what it is ("this handover", "this project memory"). Everything else (a
// quote, a title, a name, an instruction, the words a file name is made
// from) gets only the inline "[redacted: <kind>]" marks, since a note per
// quote would bury it. A name that is a file name part is gated before it is
// made into one: a slug of a credential is still the credential.
//
// A gated text goes through the gate again unchanged, so an exit that cannot
// tell whether what it carries was gated already simply gates it again: the
// gate's own marks and note are no credential's context, what a
// credential stood glued to is read again once it is a mark, and a gated
// text that may read otherwise than the text did (a key's lines, a mark
// joined to its neighbour) is read again before the gate gives it
// (recall/detect/gate_marks.h, text_scan.h; redact.h).
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "recall/outbound/redact.h"

namespace vorn {

// The document with its credentials replaced and, when any were, the note in
// front saying they were removed from `what`. Markdown, or the tagged
// rendering of a handover.
std::string outbound_document(std::string_view text, std::string_view what, bool markdown = true);

// The text with its credentials replaced, without a note. Values in `known`
// (found in the rest of the text it is quoted from) are replaced too.
std::string outbound_quote(std::string_view text, const std::vector<FoundSecret>& known = {});
// The same with more values from elsewhere looked up as the gate hunts
// (redact.h, KnownLookup).
std::string outbound_quote(std::string_view text, const std::vector<FoundSecret>& known,
                           const KnownLookup& lookup);

// At most the first `n` characters of a text that is going out, never ending
// inside a word: the word a cut would split is left out, since what is left
// of a credential cut in two no longer has the shape the gate knows it by. A
// text whose first word alone is longer goes through the gate before it is
// cut. Shorter texts come back whole.
std::string outbound_cut(std::string_view text, size_t n);

// Every string of the value gated as a quote, in place; object keys stay
// (they are the shape of an answer, never index text).
void outbound_json(json& value);
void outbound_json(ordered_json& value);

}  // namespace vorn
