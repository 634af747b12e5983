// The gate's detectors as data, the way well-known secret scanners keep
// theirs: one row per credential, each with an id, the kind label its
// replacement names, the keywords that must stand near it, one RE2 pattern
// whose group `value` is the credential, an entropy floor, an allowlist of
// values that are no credential there, and the judge that says what else
// the credential must be (a vendor's token long enough, a value random
// enough for the name it is given, ...). Adding a vendor is adding a row.
//
// A pattern matches within one line (^ and $ are a line's ends). Patterns
// may name the shared character classes (char_classes.h) and word
// lists as placeholders: {gap}, {open}, {value} (one character a value
// found by its context may hold), {word} (one character of a command-line
// word), {secret_word} (the words that make a name a secret's),
// {line_start} (a line's start and what may stand before what the line
// holds: the tagged rendering's tags, a diff's sign, a quote's ">", a list's
// bullet or number). A pattern
// may also capture `name` (what the value is given to), `sep` (the
// separator after the name), `open` (the quotes and blanks before the
// value) and `user` (a web address's user part).
//
// What a line pattern cannot say (a private key's block over lines and
// turns, an AWS key id's secret a few lines on, a YAML value on the line
// after its name) is done by the multi-line rules beside this table
// (key_blocks.h, detectors.h). Pure data; thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::credential {

// What a row's match must be besides matching its pattern.
enum class Judge : uint8_t {
  TOKEN,         // a vendor's token: at a token's start, min_length long (or most of one cut before "…")
  TOKEN_RANDOM,  // and the part after the prefix looks random
  TOKEN_MIXED,   // and the part after the prefix has letters of both cases
  KEY_ID,        // an AWS access key id: exactly 20, a whole token (or most of one before "…")
  JWT,           // a JSON Web Token's three parts
  WEBHOOK,       // a webhook's secret path
  SESSION,       // a long Base64 run that starts as an AWS session token does
  BASE64_KEY,    // a long Base64 key after the name a connection string gives it
  BASIC_PAIR,    // Base64 of "user:password"
  AWS_SECRET,    // 40 characters of Base64 near AWS, a secret, or a key id
  NAMED,         // a value given to a secret-sounding name, judged as the name's kind says
  HEADER,        // an Authorization header's value, after its scheme
  URL_USER,      // a web address's user part that is a token by its own shape
  URL_PASSWORD,  // a web address's password
  GLUED,         // what a client takes as its password flag's word: anything but a stand-in
  FLAG,          // the value of a password flag
  PASSWORD,      // a value a context names a password
};

struct Detector {
  std::string_view id = {};
  std::string_view kind = {};
  // Lower-case words, blank-separated, one of which must stand in the
  // credential's line or, with `near`, in one of the lines before it ("^"
  // before a word: where a word starts). They are also the row's part of
  // the set pass that says which rows may match a text; a row without
  // keywords has its pattern there instead.
  std::string_view keywords = {};
  uint8_t near = 0;  // lines before the credential's own that the keywords may stand in
  std::string_view pattern = {};
  double entropy = 0;         // bits per byte the credential must reach (0: none)
  std::string_view allow = {};  // RE2: whole values that are no credential here (empty: none)
  Judge judge = Judge::TOKEN;
  uint16_t min_length = 0;    // of the credential, in bytes
  uint8_t prefix = 0;         // bytes of a vendor's published prefix
};

// The rows, in the order they are tried: where two take the same text, the
// first wins (the Anthropic prefix begins with OpenAI's older one, so its
// row comes first).
std::span<const Detector> detector_table();

// Kind labels the table's rows and the multi-line rules give.
inline constexpr std::string_view kCredential = "credential";
inline constexpr std::string_view kPrivateKey = "private key";
inline constexpr std::string_view kAwsSecretKind = "aws secret key";

}  // namespace vorn::credential
