// Reading the export files assistants produce of a person's history: Claude's
// and ChatGPT's conversations.json and the Google Takeout "My Activity" file
// (Gemini prompts). Pure: touches neither the index nor any file.
// Thread-safe.
//
// Every format is a JSON array of objects read strictly: a value of the
// wrong type, a null where the field is not optional, a missing required
// field, any key given twice in one object, trailing text after the array,
// or nesting deeper than kMaxJsonDepth makes the text unreadable as that
// format. Keys the format does not name are skipped without being kept.
// The text is streamed, one conversation at a time: memory beyond the text
// itself is bounded by the largest conversation (and, for parse_export, the
// result).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/sessions.h"

namespace vorn {

// One conversation read from an export file.
struct ImportedConversation {
  std::string id;     // becomes the session id
  std::string title;
  std::vector<Turn> turns;  // "You" / "Assistant", in conversation order; never empty
  std::string source;       // "claude-web", "chatgpt" or "gemini"
  int64_t ended_at = 0;     // Unix ms; 0 when no time could be read
};

// The one error of parse_export, for the person.
inline constexpr std::string_view kNotAnExportMessage =
    "That does not look like a conversation export. Vorn reads the conversations.json from "
    "Claude or ChatGPT, and the My Activity file from Google Takeout.";

// In the order they are tried.
enum class ExportFormat { kClaude, kChatGpt, kTakeout };

// The conversations of the first format (Claude, ChatGPT, Takeout) that reads
// the text and yields at least one, in file order; else kNotAnExportMessage.
// Bytes that are not UTF-8 and lone surrogate escapes ("\ud83d" without its
// other half) are replaced with U+FFFD first, as a text reading of the file
// would show them. A time outside the years a conversation can have (see
// known_time_ms) counts as no time.
std::expected<std::vector<ImportedConversation>, std::string> parse_export(std::string_view text);

// The streaming form: reads the text as one format and hands each
// conversation to `each` as soon as it is read, in file order. False when the
// text does not read as that format; `each` may then already have been
// called for the conversations before the fault. The text must be UTF-8.
bool read_export(std::string_view text, ExportFormat format,
                 const std::function<void(ImportedConversation&&)>& each);

// The format parse_export would take the conversations from (reads the
// whole text, repaired as parse_export repairs it, and keeps nothing); none
// when it would give the error.
std::optional<ExportFormat> detect_export_format(std::string_view text);

// Unix ms of a timestamp text such as "2024-05-01T12:34:56.789Z"; 0 when the
// date cannot be read. Fractions of seconds and numeric zone offsets are not
// applied (the hour and minute are taken as UTC); the day is not checked
// against the month's length.
int64_t parse_export_time(std::string_view text);

}  // namespace vorn
