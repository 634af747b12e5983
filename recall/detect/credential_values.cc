#include "recall/detect/credential_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cctype>
#include <cmath>
#include <string>

namespace vorn::credential {

namespace {

// A value's shape is judged on its first bytes: enough to tell a random
// string from words, and a long value costs no more than a short one.
constexpr size_t kJudged = 128;

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return is_lower(c) || is_upper(c); }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

struct Classes {
  size_t lower = 0, upper = 0, digit = 0, symbol = 0;
  size_t other_letters = 0;  // characters of other scripts, counted at their first byte
  int kinds() const { return (lower > 0) + (upper > 0) + (digit > 0) + (symbol > 0); }
};

Classes classes_of(std::string_view v) {
  Classes c;
  for (char ch : v.substr(0, kJudged)) {
    if (is_lower(ch))
      ++c.lower;
    else if (is_upper(ch))
      ++c.upper;
    else if (is_digit(ch))
      ++c.digit;
    else if (static_cast<unsigned char>(ch) >= 0xC0)
      ++c.other_letters;
    else if (static_cast<unsigned char>(ch) < 0x80)
      ++c.symbol;
  }
  return c;
}

// Words documentation writes where a credential goes, judged as whole runs
// of letters so that a password containing one (Testing123!, Somewhere2024)
// is still a password. Three-letter ones count only in short values: in a
// long random string such a run is chance. The names of a secret itself
// count only in a value without a digit: "secret" or "changeme-pass" is a
// stand-in, but Password123! and Secret2024 are what people choose.
constexpr std::array<std::string_view, 20> kStandInWords = {
    "your",         "todo",    "changeme",  "example",    "placeholder", "redacted", "none",
    "null",         "test",    "insert",    "here",       "dummy",       "sample",   "fake",
    "yourpassword", "changethis", "foobar", "xxxx",       "undefined",   "redact",
};
constexpr std::array<std::string_view, 10> kSecretNameWords = {
    "secret", "password", "passwd",   "pass",       "passphrase",
    "token",  "apikey",   "mysecret", "mypassword", "mytoken",
};
constexpr std::array<std::string_view, 6> kShortStandInWords = {"xxx", "pwd", "foo",
                                                                "bar", "abc", "key"};
constexpr size_t kShortWordsUpTo = 12;

// The longest word of the lists above.
constexpr size_t kLongestStandInWord = 12;

bool has_stand_in_word(std::string_view v) {
  const bool digits = v.find_first_of("0123456789") != std::string_view::npos;
  // Asked of every value: each run of letters is folded into a buffer of
  // the longest listed word, and a longer run is only asked whether it is
  // all "x".
  char folded[kLongestStandInWord];
  for (size_t i = 0; i < v.size();) {
    if (!is_letter(v[i])) {
      ++i;
      continue;
    }
    size_t from = i;
    bool all_x = true;
    for (; i < v.size() && is_letter(v[i]); ++i) {
      char c = lower(v[i]);
      all_x = all_x && c == 'x';
      if (i - from < kLongestStandInWord) folded[i - from] = c;
    }
    size_t n = i - from;
    if (n >= 3 && all_x) return true;
    if (n > kLongestStandInWord) continue;
    std::string_view word(folded, n);
    for (std::string_view w : kStandInWords)
      if (word == w) return true;
    if (!digits)
      for (std::string_view w : kSecretNameWords)
        if (word == w) return true;
    if (v.size() <= kShortWordsUpTo)
      for (std::string_view w : kShortStandInWords)
        if (word == w) return true;
  }
  return false;
}

// $TOKEN, ${API_KEY}, $(pass show db), %PASSWORD%, {{ secret }}, %(pw)s,
// @password, :password: a value kept elsewhere, not the value.
bool is_reference(std::string_view v) {
  if (v.empty()) return true;
  char f = v.front();
  if (f == '$' || f == '%' || f == '{' || f == '@' || f == ':' || f == '?') return true;
  for (std::string_view m : {"${", "$(", "{{", "%("})
    if (v.find(m) != std::string_view::npos) return true;
  return false;
}

// The pieces of a value between its punctuation, a percent-encoded
// character ("%20") counted as punctuation and a letter of another script
// as a letter.
template <typename F>
void for_each_piece(std::string_view v, F&& f) {
  size_t start = 0;
  for (size_t i = 0; i <= v.size();) {
    bool end = i == v.size();
    if (!end && (is_letter(v[i]) || is_digit(v[i]) || static_cast<unsigned char>(v[i]) >= 0x80)) {
      ++i;
      continue;
    }
    if (i > start) f(v.substr(start, i - start));
    if (!end && v[i] == '%' && i + 2 < v.size() &&
        std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(v[i + 2])))
      i += 3;
    else
      ++i;
    start = i;
  }
}

// Upper-case names standing for a value: PASSWORD, DB_PASSWORD, ACCESS-TOKEN,
// ID:VALUE, OAUTH2_CLIENT_SECRET, UTF-8. A random upper-case key has digits
// among the letters of a piece; and names are joined by what names are
// (SVJ//RKR, A+B@C are no name).
bool is_metavariable(std::string_view v) {
  if (v.find_first_of("/@#!+=*&?;,~^|") != std::string_view::npos) return false;
  bool letter = false, other = false;
  for_each_piece(v, [&](std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && is_upper(piece[i])) ++i;
    letter = letter || i > 0;
    while (i < piece.size() && is_digit(piece[i])) ++i;
    other = other || i < piece.size();
  });
  return letter && !other;
}

// "****", "••••", "....": a value shown masked.
bool is_masked(std::string_view v) {
  return v.find_first_not_of("*.#-") == std::string_view::npos ||
         v.find_first_not_of(v.front()) == std::string_view::npos;
}

// Names of hashes, ciphers, encodings and protocols written with a number
// (sha256, md5, argon2id, pbkdf2_sha256, aes-256, utf8, ed25519, oauth2):
// what a password is stored or sent with, not the password.
constexpr std::array<std::string_view, 40> kTechnicalStems = {
    "sha", "md",  "argon", "pbkdf",  "aes",  "base",  "utf",    "latin", "x",     "pkcs",
    "ed",  "rsa", "p",     "secp",   "crc",  "blake", "http",   "ipv",   "oauth", "s",
    "ec",  "tls", "tlsv",  "ssl",    "sslv", "ntlm",  "ntlmv",  "krb",   "gpg",   "ssh",
    "v",   "des", "rc",    "chacha", "hmac", "scram", "ripemd", "ucs",   "iso",   "curve",
};

bool is_technical_name(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && is_letter(v[i])) ++i;
  constexpr size_t kLongestStem = 6;
  if (i == 0 || i == v.size() || i > kLongestStem) return false;
  char folded[kLongestStem];
  for (size_t k = 0; k < i; ++k) folded[k] = lower(v[k]);
  std::string_view stem(folded, i);
  bool known = false;
  for (std::string_view s : kTechnicalStems) known = known || stem == s;
  if (!known) return false;
  // The stem's number (sha256, aes-256, utf-8), a short ending (argon2id,
  // sha256sum), then only joined words (pbkdf2_sha256, aes-256-cbc).
  if (v[i] == '-' || v[i] == '_') ++i;
  size_t digits = i;
  while (i < v.size() && is_digit(v[i])) ++i;
  if (i == digits) return false;
  size_t ending = i;
  while (i < v.size() && is_lower(v[i]) && i - ending < 3) ++i;
  if (i == v.size()) return true;
  if (v[i] != '-' && v[i] != '_') return false;
  for (char c : v.substr(i))
    if (!(is_digit(c) || is_lower(c) || c == '-' || c == '_')) return false;
  return true;
}

// ([A-Z]?[a-z]{2,})+: words run together (getPassword, MyToken, Required).
bool is_camel_words(std::string_view v) {
  size_t i = 0;
  while (i < v.size()) {
    if (is_upper(v[i])) ++i;
    size_t from = i;
    while (i < v.size() && is_lower(v[i])) ++i;
    if (i - from < 2) return false;
  }
  return true;
}

// kEnumerableProperty, mSecretKeyProvider, gApiKeyFromSettings,
// sTokenCache, pPasswordField: an identifier named in a prefixed style
// (a constant, member, global, static or pointer), the code's name for a
// value, not the value.
bool is_prefixed_identifier(std::string_view v) {
  return v.size() >= 4 && std::string_view("kmgsp").find(v[0]) != std::string_view::npos &&
         is_upper(v[1]) && is_camel_words(v.substr(1));
}

// Words and short numbers joined by punctuation: my-secret-value,
// GID:user_list, de_DE.UTF-8, Root%20CA, prefixstable:2002:da8:1::. No
// generated secret reads like that.
bool is_wordy(std::string_view v) {
  bool address = std::count(v.begin(), v.end(), ':') >= 2;
  bool wordy = true;
  for_each_piece(v, [&](std::string_view piece) {
    bool digits = true, hex = address && piece.size() <= 4;
    for (char c : piece) {
      digits = digits && is_digit(c);
      hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    }
    bool word = piece.find_first_of("0123456789") == std::string_view::npos &&
                (is_camel_words(piece) || is_metavariable(piece) ||
                 piece.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos);
    wordy = wordy && (word || digits || hex);
  });
  return wordy;
}

// self.password, os.environ, db.example.com: a dotted name, code reading a
// value or a host, not the value.
bool is_dotted_name(std::string_view v) {
  size_t dots = 0;
  bool start = true;
  for (char c : v) {
    if (c == '.') {
      if (start) return false;
      ++dots;
      start = true;
      continue;
    }
    if (start && !(is_letter(c) || c == '_')) return false;
    if (!(is_letter(c) || is_digit(c) || c == '_' || c == '-')) return false;
    start = false;
  }
  return dots > 0 && !start;
}

bool is_path_or_address(std::string_view v) {
  if (v.starts_with('/') || v.starts_with("./") || v.starts_with("../") || v.starts_with("~/"))
    return true;
  if (v.find("://") != std::string_view::npos) return true;
  // user@example.com
  size_t at = v.find('@');
  return at != std::string_view::npos && at > 0 && v.find('.', at) != std::string_view::npos;
}

double entropy_floor(size_t n) {
  // A short value is judged by its letters and digits (hunter2); only one
  // repeated character is too little.
  if (n < 8) return 0.9;
  if (n < 12) return 2.3;
  if (n < 20) return 2.6;
  return 3.0;
}

// correct-horse-battery-staple: four words or more joined by one
// separator, as a passphrase is written where a password is asked for.
bool is_passphrase(std::string_view v) {
  if (v.size() < 16) return false;
  size_t sep = v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  if (sep == std::string_view::npos || std::string_view("-_.+").find(v[sep]) == std::string_view::npos)
    return false;
  size_t words = 0;
  for (size_t from = 0; from <= v.size();) {
    size_t end = v.find(v[sep], from);
    if (end == std::string_view::npos) end = v.size();
    std::string_view word = v.substr(from, end - from);
    if (word.size() < 3) return false;
    for (char c : word)
      if (!is_letter(c)) return false;
    ++words;
    from = end + 1;
  }
  return words >= 4;
}

bool random_beyond_stand_ins(std::string_view value, size_t min_length);

// A value with letters and digits that reads as a password ("hunter2",
// "S3cret!"), a passphrase, or one random enough for any secret.
bool reads_as_password(std::string_view value) {
  std::string_view v = value.substr(0, kJudged);
  if (value.size() < 4 || is_stand_in(v) || is_path_or_address(v) || is_dotted_name(v))
    return false;
  Classes c = classes_of(v);
  if (c.lower + c.upper + c.other_letters > 0 && c.digit > 0 && !is_wordy(v))
    return entropy_bits(v) >= entropy_floor(value.size());
  return is_passphrase(v) || random_beyond_stand_ins(value, 8);
}

}  // namespace

double entropy_bits(std::string_view value) {
  std::string_view v = value.substr(0, kJudged);
  if (v.empty()) return 0;
  // Asked of every value: the bytes seen are walked in order of their
  // value, as a walk over all 256 counts would add them, not the 256.
  std::array<uint8_t, 256> counts{};
  std::array<uint64_t, 4> seen{};
  for (char c : v) {
    unsigned char b = static_cast<unsigned char>(c);
    ++counts[b];
    seen[b >> 6] |= uint64_t{1} << (b & 63);
  }
  double bits = 0;
  double n = static_cast<double>(v.size());
  for (size_t w = 0; w < seen.size(); ++w)
    for (uint64_t m = seen[w]; m != 0; m &= m - 1) {
      unsigned k = counts[w * 64 + static_cast<size_t>(std::countr_zero(m))];
      double p = k / n;
      bits -= p * std::log2(p);
    }
  return bits;
}

bool is_stand_in(std::string_view value) {
  std::string_view v = value.substr(0, kJudged);
  return v.empty() || is_reference(v) || is_masked(v) || is_metavariable(v) ||
         has_stand_in_word(v) || is_technical_name(v) || is_prefixed_identifier(v);
}

bool looks_random(std::string_view value, size_t min_length) {
  return value.size() >= min_length && !is_stand_in(value) &&
         random_beyond_stand_ins(value, min_length);
}

namespace {

// looks_random for a value already known to be no stand-in.
bool random_beyond_stand_ins(std::string_view value, size_t min_length) {
  if (value.size() < min_length) return false;
  // Judged on its first bytes: a long value costs no more than a short one.
  std::string_view v = value.substr(0, kJudged);
  // Credentials are printable ASCII without blanks.
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  Classes c = classes_of(v);
  if (c.kinds() < 2 || c.lower + c.upper == 0) return false;
  // Without a digit, only a long string of both cases can be random.
  if (c.digit == 0 && (value.size() < 16 || c.lower == 0 || c.upper == 0)) return false;
  if (is_wordy(v)) return false;
  if (is_dotted_name(v) || is_path_or_address(v)) return false;
  return entropy_bits(v) >= entropy_floor(value.size());
}

}  // namespace

bool is_credential_value(Context context, std::string_view value) {
  switch (context) {
    case Context::SECRET:
      return looks_random(value, 8);
    case Context::PASSWORD:
    case Context::URL:
      return reads_as_password(value);
    case Context::FLAG: {
      std::string lowered;
      for (char c : value.substr(0, 8)) lowered += lower(c);
      for (std::string_view k : {"true", "false", "stdin", "prompt", "ask"})
        if (lowered == k) return false;
      return reads_as_password(value);
    }
  }
  return false;
}

bool is_glued_password(std::string_view v) {
  // "<pw>", "[password]", and "&lt;pw&gt;" as the tagged rendering writes it.
  if (v.empty() || v.front() == '<' || v.front() == '[' || v.front() == '&' || is_stand_in(v))
    return false;
  std::string lowered;
  for (char c : v.substr(0, 8)) lowered += lower(c);
  for (std::string_view k : {"true", "false", "stdin", "prompt"})
    if (lowered == k) return false;
  return true;
}

bool is_hunted(std::string_view value) { return looks_random(value, 8); }

}  // namespace vorn::credential
