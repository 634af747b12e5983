// UTF-8 text helpers. Lengths and limits across the system count characters
// (Unicode scalar values), not bytes; white space is the Unicode White_Space
// set. Invalid bytes are never fatal: decoding yields U+FFFD for each bad byte.
// Thread-safe, no allocation beyond the returned strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Decodes the character at s[i] and advances i past it. A malformed sequence
// consumes one byte and gives U+FFFD.
char32_t utf8_next(std::string_view s, size_t& i);
void utf8_append(std::string& out, char32_t c);

// Unicode White_Space property.
bool is_unicode_space(char32_t c);

bool is_valid_utf8(std::string_view s);
// Replaces every malformed byte with U+FFFD; valid text comes back unchanged.
std::string sanitize_utf8(std::string_view s);

size_t char_count(std::string_view s);
// Byte offset of the n-th character (s.size() when the text is shorter).
size_t byte_offset_of_char(std::string_view s, size_t n);
// The first n characters / the last n characters.
std::string_view first_chars(std::string_view s, size_t n);
std::string_view last_chars(std::string_view s, size_t n);
// At most the first n characters, never ending inside a word (a run of
// characters other than white space) when a word ends before the cut: the
// word the cut falls in is left out, with the white space before it. A
// credential cut in two keeps a piece that no longer has the shape it is
// known by, so text shortened before it can go through the outbound gate
// (a stored title) is shortened this way. A first word longer than n is cut
// at n.
std::string_view first_chars_whole_words(std::string_view s, size_t n);

// Unicode-white-space trims.
std::string_view trim_unicode(std::string_view s);
std::string_view trim_unicode_start(std::string_view s);
std::string_view trim_unicode_end(std::string_view s);

// The words of a text, split on runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view s);
// How many words split_words would give, counting no further than `at_most`
// (so a huge text is not walked to its end).
size_t count_words(std::string_view s, size_t at_most = SIZE_MAX);
// The words joined by single spaces.
std::string collapse_spaces(std::string_view s);

// Cuts to at most n characters in all, ending with "…" when it had to cut
// (n - 1 characters then the ellipsis).
std::string clip_chars(std::string_view s, size_t n);

// ASCII lower-casing (for comparisons of keys, hosts and markers).
std::string ascii_lower(std::string_view s);

}  // namespace vorn
