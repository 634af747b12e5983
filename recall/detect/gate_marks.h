// What the gate writes in place of what it removes, and the same text with
// those marks made inert for the detectors. A gated text goes through the
// gate again unchanged only if its own marks ("[redacted: aws secret key]")
// and the note in front of a document ("_Vorn removed 1 aws secret key from
// this conversation. …_") never read as the words that make a credential's
// context (the "aws" that names a secret key a few lines on, the "token" of
// a name), nor join what stands beside them into a token: so the detectors
// read each mark as "[redacted:" and blanks up to its "]" (a stand-in and a
// bracket, as a value of no credential), and the note's line as blanks.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::credential {

inline constexpr std::string_view kMarkOpen = "[redacted: ";
// What of a mark the detectors still read: a stand-in where a value stood.
inline constexpr std::string_view kMarkStandIn = kMarkOpen.substr(0, kMarkOpen.size() - 1);
inline constexpr std::string_view kNoteOpenMarkdown = "_Vorn removed ";
inline constexpr std::string_view kNoteCloseMarkdown =
    " Ask for any credential you need rather than guessing it._";
inline constexpr std::string_view kNoteOpenTagged = "<redactions>Vorn removed ";
inline constexpr std::string_view kNoteCloseTagged =
    " Ask for any credential you need rather than guessing it.</redactions>";

// "[redacted: <kind>]".
std::string gate_mark(std::string_view kind);

// The text as the detectors read it: every mark, and a note on the text's
// first line, made inert (same length, so every offset stands); none when
// the text holds neither.
std::optional<std::string> inert_marks(std::string_view text);

}  // namespace vorn::credential
