// Text that leaves the machine through vorn-mcp passes through secret
// redaction first, as handovers do. Whole documents (a conversation, a thread,
// a project memory) carry the redaction note at the top; short quotes (a
// search snippet, a recalled turn, a title) only show the inline
// "[redacted: <kind>]" marks, since a note per quote would bury the quotes.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The document with credentials replaced and, when any were, the note in front.
std::string redact_document(std::string_view text);

// The quote with credentials replaced, without a note.
std::string redact_quote(std::string_view text);

// The text with every line feed replaced by one blank, so a quote stays on
// its list item's line.
std::string on_one_line(std::string_view text);

}  // namespace vorn
