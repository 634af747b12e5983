/*
 * Sorts each character into a token side and a script with ICU, and builds the shared Unicode sets
 * (gaps, openings, value letters) once as frozen function-local statics. at_token_boundary reads
 * the characters on each side of a byte position and asks joins whether they belong to one token.
 * The is_* functions test membership in the sets, and the re2_* functions write the same sets out
 * as escaped RE2 class text, also built once.
 */
#include "recall/detect/char_classes.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>

#include <cstdio>

#include "base/text/utf8.h"

namespace vorn::credential {

namespace {

// How a character takes part in a token.
enum class Side : uint8_t {
  NONE,     // not a word character: it ends a token
  CASED,    // ASCII letters and digits, letters of cased scripts
  JOINER,   // marks and digits of no script of their own
  UNCASED,  // a letter of a script without case: joins its own script only
};

struct TokenChar {
  Side side = Side::NONE;
  UScriptCode script = USCRIPT_COMMON;
};

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Example: "a" gives CASED Latin, and "ñ" and "п" give CASED in their own cased scripts. A Han
// letter gives UNCASED Han, a combining mark gives JOINER with script Inherited, and "_" or any
// ASCII punctuation gives NONE.
TokenChar token_char(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) ? TokenChar{Side::CASED, USCRIPT_LATIN} : TokenChar{};
  // Letters (Lu Ll Lt Lm Lo), marks (Mn Me Mc) and decimal digits (Nd).
  int8_t type = u_charType(static_cast<UChar32>(c));
  // This range relies on ICU's category order, in which Lu through Nd are the nine consecutive
  // values from U_UPPERCASE_LETTER to U_DECIMAL_DIGIT_NUMBER.
  if (type < U_UPPERCASE_LETTER || type > U_DECIMAL_DIGIT_NUMBER) return {};
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  if (U_FAILURE(status)) return {};
  if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED) return {Side::JOINER, script};
  if (uscript_isCased(script)) return {Side::CASED, script};
  return {Side::UNCASED, script};
}

// Example: "a" next to "п" joins, but "a" next to a Han letter does not. Two Thai letters join,
// and a Thai letter next to a Han letter does not.
bool joins(TokenChar a, TokenChar b) {
  if (a.side == Side::NONE || b.side == Side::NONE) return false;
  if (a.side == Side::JOINER || b.side == Side::JOINER) return true;
  if (a.side == Side::CASED && b.side == Side::CASED) return true;
  return a.side == Side::UNCASED && b.side == Side::UNCASED && a.script == b.script;
}

icu::UnicodeSet from_pattern(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString::fromUTF8(pattern), status);
  // A pattern ICU rejects yields an empty set, so contains answers false for every character.
  if (U_FAILURE(status)) set.clear();
  return set;
}

icu::UnicodeSet frozen(const char* pattern) {
  icu::UnicodeSet set = from_pattern(pattern);
  set.freeze();
  return set;
}

const icu::UnicodeSet& gaps() {
  static const icu::UnicodeSet set = frozen(
      "[[:White_Space:][:Default_Ignorable_Code_Point:]-[\\u000A-\\u000D\\u0085\\u2028\\u2029]]");
  return set;
}

const icu::UnicodeSet& openings() {
  static const icu::UnicodeSet set =
      frozen("[[:Quotation_Mark:][[:Ps:][:Pi:][:Pf:]-[\\u0000-\\u007F]]`*_~]");
  return set;
}

const icu::UnicodeSet& value_letters() {
  // Walks every non-ASCII letter, mark and digit once and keeps those that token_char calls CASED
  // or JOINER, so letters of uncased scripts are left out.
  static const icu::UnicodeSet set = [] {
    icu::UnicodeSet words = from_pattern("[[:L:][:M:][:Nd:]-[\\u0000-\\u007F]]");
    icu::UnicodeSet out;
    for (int32_t r = 0; r < words.getRangeCount(); ++r)
      for (UChar32 c = words.getRangeStart(r); c <= words.getRangeEnd(r); ++c) {
        Side side = token_char(static_cast<char32_t>(c)).side;
        if (side == Side::CASED || side == Side::JOINER) out.add(c);
      }
    out.freeze();
    return out;
  }();
  return set;
}

std::string ranges_of(const icu::UnicodeSet& set) {
  std::string out;
  char buf[32];
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    UChar32 a = set.getRangeStart(r), b = set.getRangeEnd(r);
    // Characters RE2 treats as syntax inside a class are written as escapes.
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(a));
    out += buf;
    if (b != a) {
      std::snprintf(buf, sizeof buf, "-\\x{%X}", static_cast<unsigned>(b));
      out += buf;
    }
  }
  return out;
}

std::string ascii_class(const icu::UnicodeSet& set) {
  icu::UnicodeSet ascii(set);
  ascii.retain(0, 0x7F);
  // A set with no ASCII member gives a negated class of every code point, which matches nothing.
  return ascii.isEmpty() ? "[^\\x00-\\x{10FFFF}]" : "[" + ranges_of(ascii) + "]";
}

// The character before byte `at`: its first byte, walking back over the
// continuation bytes of one character at most.
size_t previous_start(std::string_view text, size_t at) {
  // Callers pass at > 0. At most three continuation bytes are stepped over, the most a UTF-8
  // character has.
  size_t p = at - 1;
  for (int k = 0; k < 3 && p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80; ++k)
    --p;
  return p;
}

}  // namespace

bool at_token_boundary(std::string_view text, size_t at) {
  if (at == 0 || at >= text.size()) return true;
  unsigned char before = static_cast<unsigned char>(text[at - 1]);
  unsigned char after = static_cast<unsigned char>(text[at]);
  if (before < 0x80 && after < 0x80) return ascii_token_boundary(before, after);
  if ((after & 0xC0) == 0x80) return false;  // inside a character
  size_t p = previous_start(text, at);
  char32_t a = utf8_next(text, p);
  size_t q = at;
  char32_t b = utf8_next(text, q);
  // The whole characters that end and start at the position are compared, not the two bytes, so
  // inside "contraseña" there is no boundary between "ñ" and "a".
  return !joins(token_char(a), token_char(b));
}

bool is_gap(char32_t c) { return gaps().contains(static_cast<UChar32>(c)); }

bool is_opening(char32_t c) { return openings().contains(static_cast<UChar32>(c)); }

bool is_value_letter(char32_t c) { return value_letters().contains(static_cast<UChar32>(c)); }

const std::string& re2_gap_class() {
  // Built on the first call, since C++ initializes a function-local static only once even when
  // several threads call.
  static const std::string text = "[" + ranges_of(gaps()) + "]";
  return text;
}

const std::string& re2_opening_class() {
  static const std::string text = "[" + ranges_of(openings()) + "]";
  return text;
}

const std::string& re2_value_letter_ranges() {
  static const std::string text = ranges_of(value_letters());
  return text;
}

const std::string& re2_ascii_gap_class() {
  static const std::string text = ascii_class(gaps());
  return text;
}

const std::string& re2_ascii_opening_class() {
  static const std::string text = ascii_class(openings());
  return text;
}

}  // namespace vorn::credential
