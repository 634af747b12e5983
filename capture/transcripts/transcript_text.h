// Small text and time helpers shared by the transcript readers (Claude, Codex,
// Cursor): the session id check that keeps an id from naming a path, RFC 3339
// times read by byte position, the active-minutes rule, and the ways titles,
// prompts and tool output are cut. Pure functions: they never touch the disk,
// never fail and are thread-safe. Limits count characters, never bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"

namespace vorn {

// True when the id is not empty and made only of ASCII letters, digits, "-"
// and "_"; readers check it before touching the disk.
bool is_valid_session_id(std::string_view id);

// Unix milliseconds of "YYYY-MM-DDTHH:MM:SS...", read by byte position; what
// follows the seconds (fraction, "Z", offset) is ignored, so every time counts
// as UTC to the whole second. Fields are not range-checked.
std::optional<int64_t> rfc3339_ms(std::string_view text);

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

// A file time as Unix milliseconds (rounded down); 0 before 1970.
int64_t modified_ms(const struct timespec& mtime);

// Sum of the gaps between consecutive timestamps (sorted here) that are at most
// gap_limit_ms, in whole minutes.
int32_t active_minutes_of(std::vector<int64_t> timestamps, int64_t gap_limit_ms);

// Trimmed, then cut to at most n characters ending in "…". Titles and
// prompts are stored shortened, before any gate has seen them, so the cut
// never ends inside a word when a word ends before it
// (first_chars_whole_words).
std::string shorten(std::string_view text, size_t n);

// Unchanged when at most n characters; otherwise the first 2n/3 characters,
// a "… N characters trimmed …" line and the last n/3 characters.
std::string trim_middle(std::string_view text, size_t n);

// The words joined by single spaces; past n characters, the first n (never
// ending inside a word, as shorten) and "…".
std::string first_words(std::string_view text, size_t n);

// The text of a message's content: a text as it is, an array as the texts of
// its elements (their "text" member, or the element when it is a text) joined
// by one space; anything else the empty text.
std::string content_text(const json* content);

// True when the text (after leading white space) opens with a tag of
// lower-case ASCII letters, digits and "_", such as an injected
// "<environment_context>" block.
bool is_context_block(std::string_view text);

// The last component of a path ("/a/b/" gives "b"); empty for "/", "." or a
// path ending in "..".
std::string last_path_component(std::string_view path);

// A byte count as a person reads it: "112 MB", "1.5 KB", "300 bytes" (in
// units of 1,024).
std::string byte_size_words(uint64_t bytes);

// What a turn says where its line was too long to hold whole and its text
// was cut: "[Cut here by Vorn: this message ran to 112 MB in its file; Vorn
// keeps up to 8 MB of one message.]"
std::string cut_notice(uint64_t line_bytes, uint64_t kept_bytes);

}  // namespace vorn
