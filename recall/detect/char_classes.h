// The character classes every part of the gate shares, taken from Unicode's
// own properties (ICU) rather than kept by hand: where a token begins and
// ends (the detectors, the repeat hunt and the credentials record all ask
// the same question), which blanks may stand between a name, its separator
// and its value, which quotes and brackets may open a value, and which
// letters beyond ASCII a password may hold.
//
// A token is a run of word characters (letters, marks and decimal digits)
// that belong together: ASCII letters and digits join the letters of the
// other cased scripts (Latin, Greek, Cyrillic, Armenian, ...), as a password
// such as contraseña1 or пароль2024 is one word; a letter of a script
// written without case (Han, Thai, Arabic, Devanagari, ...) joins only its
// own script, so a key glued to a word of Chinese or Thai still stands
// alone. Marks and digits of no script of their own join anything. Every
// other character (blanks of any kind, zero-width ones, punctuation, quotes,
// symbols, emoji, "_") ends a token.
//
// Each class is also given as the text of an RE2 character class, built
// from the same ICU data, so the detector table's patterns and the code
// around them never disagree. Pure functions; thread-safe (the class texts
// are built once, on first use).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::credential {

// Whether a token ends between the bytes at-1 and at of the text (always at
// its two ends). A position inside a character's bytes is no boundary.
bool at_token_boundary(std::string_view text, size_t at);

// at_token_boundary between two ASCII bytes: a token ends there unless both
// are letters or digits. Inline for walks that ask it at every byte.
inline bool ascii_token_boundary(unsigned char before, unsigned char after) {
  auto word = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  return !(word(before) && word(after));
}

// Whether [at, at + size) stands in the text as a whole token.
inline bool is_whole_token(std::string_view text, size_t at, size_t size) {
  return at_token_boundary(text, at) && at_token_boundary(text, at + size);
}

// A blank (White_Space but the line breaks) or a zero-width character
// (Default_Ignorable_Code_Point).
bool is_gap(char32_t c);

// What may open a value: any quotation mark, any opening or closing
// bracket or quote beyond ASCII (languages use either as an opening), and
// the Markdown marks "`", "*", "_", "~".
bool is_opening(char32_t c);

// A word character beyond ASCII that joins ASCII letters in a token.
bool is_value_letter(char32_t c);

// The classes above as RE2 character classes, "[...]".
const std::string& re2_gap_class();
const std::string& re2_opening_class();
// The value letters alone, without brackets, to go inside a larger class.
const std::string& re2_value_letter_ranges();
// The first two cut to ASCII.
const std::string& re2_ascii_gap_class();
const std::string& re2_ascii_opening_class();

}  // namespace vorn::credential
