#include "recall/outbound/redact.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/text/utf8.h"

namespace vorn {
namespace {

struct VendorFormat {
  std::string_view prefix;
  std::string_view kind;
  size_t min_length;  // of the whole token, in bytes
};

// First match wins. The Anthropic prefix starts with the older OpenAI one, so
// it must be tried first; a short token with it falls through to "openai key".
constexpr std::array<VendorFormat, 15> vendor_formats = {{
    {"sk-ant-", "anthropic key", 30},
    {"github_pat_", "github token", 30},
    {"sk_live_", "stripe live key", 20},
    {"sk_test_", "stripe test key", 20},
    {"rk_live_", "stripe restricted key", 20},
    {"glpat-", "gitlab token", 20},
    {"xoxb-", "slack token", 20},
    {"xoxp-", "slack token", 20},
    {"xoxa-", "slack token", 20},
    {"ghp_", "github token", 30},
    {"gho_", "github token", 30},
    {"ghs_", "github token", 30},
    {"npm_", "npm token", 30},
    {"AIza", "google api key", 35},
    {"sk-", "openai key", 20},
}};

constexpr std::array<std::string_view, 14> secret_names = {
    "SECRET",     "PASSWORD",    "PASSWD",         "TOKEN",         "API_KEY",
    "APIKEY",     "ACCESS_KEY",  "PRIVATE_KEY",    "CLIENT_SECRET", "AUTH_TOKEN",
    "CREDENTIAL", "SESSION_KEY", "ENCRYPTION_KEY", "SIGNING_KEY",
};

constexpr std::array<std::string_view, 12> placeholder_words = {
    "your",     "xxx",  "todo", "changeme", "example", "placeholder",
    "redacted", "none", "null", "test",     "insert",  "here",
};

constexpr std::string_view wrapping_chars = "\"'(),;<>[\\]`{}";

// Every token of a text is stripped at both ends: a table, not a search.
constexpr std::array<bool, 256> wrapping_table = [] {
  std::array<bool, 256> table{};
  for (char c : wrapping_chars) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_wrapping(char c) { return wrapping_table[static_cast<unsigned char>(c)]; }

constexpr std::string_view pem_begin = "-----BEGIN";
constexpr std::string_view pem_end = "-----END";
constexpr std::string_view private_key_label = "PRIVATE KEY";
constexpr std::string_view kind_private_key = "private key";
constexpr std::string_view kind_credential = "credential";
constexpr std::string_view kind_aws_key = "aws access key";
constexpr std::string_view kind_aws_secret = "aws secret key";
constexpr std::string_view kind_jwt = "jwt";

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '=';
}

// Long-term AWS access key ids: the published four-letter prefix and sixteen
// more upper-case letters or digits.
bool is_aws_access_key(std::string_view t) {
  if (t.size() != 20 || !t.starts_with("AKIA")) return false;
  for (size_t i = 4; i < t.size(); ++i)
    if (!is_upper_or_digit(t[i])) return false;
  return true;
}

// "eyJ" is what Base64url makes of `{"`, the start of every JWT header.
bool is_jwt(std::string_view t) {
  std::array<std::string_view, 3> parts;
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == '.') {
      if (count == 3) return false;
      parts[count++] = t.substr(start, i - start);
      start = i + 1;
    }
  }
  if (count != 3) return false;
  if (!parts[0].starts_with("eyJ") || parts[0].size() < 8 || parts[1].size() < 8) return false;
  for (std::string_view p : parts) {
    if (p.empty()) return false;
    for (char c : p)
      if (!is_base64url_char(c)) return false;
  }
  return true;
}

// Whether a name contains a secret-sounding one: ASCII letters compared in
// either case, and "-" taken for "_", since header names write with hyphens
// what variables write with underscores (x-api-key, X-Auth-Token).
bool name_contains(std::string_view name, std::string_view upper) {
  if (upper.size() > name.size()) return false;
  auto fold = [](char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return c == '-' ? '_' : c;
  };
  for (size_t i = 0; i + upper.size() <= name.size(); ++i) {
    size_t k = 0;
    while (k < upper.size() && fold(name[i + k]) == upper[k]) ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

bool is_secret_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.find(' ') != std::string_view::npos) return false;
  for (std::string_view n : secret_names)
    if (name_contains(name, n)) return true;
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// A placeholder is written with placeholder words (your-api-key-here,
// <insert token>, changeme, xxxxxxxx): the value's words, its runs of letters,
// are judged whole, so a real password that happens to contain one
// (Testing123!, Somewhere2024) is not taken for one.
bool is_placeholder(std::string_view value) {
  for (size_t i = 0; i < value.size();) {
    if (!is_ascii_letter(value[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < value.size() && is_ascii_letter(value[end])) ++end;
    std::string word = ascii_lower(value.substr(i, end - i));
    for (std::string_view w : placeholder_words)
      if (word == w) return true;
    if (word.size() >= 3 && word.find_first_not_of('x') == std::string::npos) return true;
    i = end;
  }
  return false;
}

// A reference to a value kept elsewhere ($TOKEN, ${API_KEY}, {{ secret }},
// %PASSWORD%), not the value itself.
bool is_reference(std::string_view value) {
  return !value.empty() && (value.front() == '$' || value.front() == '{' || value.front() == '%');
}

// What documentation writes in a web address for a password it does not know:
// "user:password@", "user:<password>@", "user:${DB_PASS}@", "user:****@".
bool is_url_placeholder(std::string_view password) {
  std::string lower = ascii_lower(password);
  static constexpr std::array<std::string_view, 5> stand_ins = {"password", "passwd", "pass", "pwd",
                                                                "secret"};
  for (std::string_view w : stand_ins)
    if (lower == w) return true;
  return is_placeholder(password) || is_reference(password) || password.front() == '<' ||
         password.find_first_not_of('*') == std::string_view::npos;
}

bool is_secret_value(std::string_view value) {
  if (value.size() < 8 || is_placeholder(value) || is_reference(value)) return false;
  for (char c : value)
    if (c != '*' && c != '.' && c != '<' && c != '>') return true;
  return false;
}

// Names of a password itself (DB_PASSWORD, passwd, "password", --db-password),
// not of something about one (PASSWORD_FILE, password_hash, --password-store).
bool is_password_name(std::string_view name) {
  static constexpr std::array<std::string_view, 2> ends = {"PASSWORD", "PASSWD"};
  for (std::string_view end : ends)
    if (name.size() >= end.size() && name_contains(name.substr(name.size() - end.size()), end))
      return true;
  return false;
}

// Whether a value given to a password name reads as a password even when it
// is shorter than the 8 bytes other secrets need ("hunter2", "pass123"):
// letters and digits both, 4 bytes at least. A word alone ("required",
// "string") describes the field, and a dotted name or a call ("self.pw",
// "getpass()", "form['pw']") is code reading it: neither is the value.
bool reads_as_password(std::string_view value) {
  if (value.size() < 4 || is_placeholder(value) || is_reference(value)) return false;
  bool letter = false;
  bool digit = false;
  for (char c : value) {
    if (is_ascii_letter(c))
      letter = true;
    else if (c >= '0' && c <= '9')
      digit = true;
    else if (c == '.' || c == '(' || c == ')' || c == '[' || c == ']' || is_ascii_space(c))
      return false;
  }
  return letter && digit;
}

// The value given to a secret-sounding name, judged as the name asks: any
// secret value, or for a password name also a short password.
bool is_value_for(std::string_view name, std::string_view value) {
  return is_secret_value(value) || (is_password_name(name) && reads_as_password(value));
}

// What a password flag (--password=…, mysql's -p…) is given: anything but
// documentation's stand-ins ("--password=PASSWORD", "-p<pw>", "-p$PW",
// "-p****") and the flag's own keywords. Short values count: "-proot" is a
// password on a command line.
bool is_flag_password(std::string_view value) {
  if (value.empty() || is_url_placeholder(value)) return false;
  std::string lower = ascii_lower(value);
  static constexpr std::array<std::string_view, 4> keywords = {"true", "false", "stdin", "prompt"};
  for (std::string_view w : keywords)
    if (lower == w) return false;
  return true;
}

// Kinds ordered by first appearance, so the note reads in the order of the
// text; and the values replaced, so that their repeats can be found. It also
// carries what the lines around the one being read say, for the detectors
// that judge a value by the words near it.
struct Counts {
  std::vector<std::pair<std::string_view, size_t>> items;
  std::vector<FoundSecret> values;
  // This line or the one before speaks of AWS or of a secret.
  bool aws_nearby = false;
  void add(std::string_view kind, std::string_view value = {}) {
    if (!value.empty()) {
      bool known = false;
      for (const FoundSecret& f : values) known = known || f.value == value;
      if (!known) values.push_back(FoundSecret{std::string(value), std::string(kind)});
    }
    for (auto& item : items) {
      if (item.first == kind) {
        ++item.second;
        return;
      }
    }
    items.emplace_back(kind, 1);
  }
};

void append_replacement(std::string& out, std::string_view kind) {
  out += "[redacted: ";
  out += kind;
  out += ']';
}

// Appends `text` with every occurrence of `what` replaced.
void append_replacing_all(std::string& out, std::string_view text, std::string_view what,
                          std::string_view kind) {
  size_t from = 0;
  while (true) {
    size_t at = text.find(what, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    append_replacement(out, kind);
    from = at + what.size();
  }
  out.append(text.substr(from));
}

// A shell `export NAME=value` names the variable after the keyword.
std::string_view without_export(std::string_view name) {
  constexpr std::string_view kw = "export";
  if (name.size() > kw.size() && name.starts_with(kw) && is_ascii_space(name[kw.size()]))
    return trim_ascii(name.substr(kw.size()));
  return name;
}

// The value an assignment gives: the quoted text when it begins with a
// quote that closes, otherwise its first blank-separated token, so that the
// words after it ("= abcd1234 please test it") neither join it nor, holding a
// placeholder word, excuse it.
std::string_view assigned_value(std::string_view after) {
  if (!after.empty() && (after.front() == '"' || after.front() == '\'' || after.front() == '`')) {
    size_t close = after.find(after.front(), 1);
    if (close != std::string_view::npos) return strip_wrapping(after.substr(1, close - 1));
  }
  size_t blank = after.find_first_of(" \t");
  return strip_wrapping(after.substr(0, blank));
}

void redact_tokens(std::string_view line, std::string& out, Counts& counts);

// NAME=value or name: value. Appends the line with its value replaced and
// returns true when it is a secret assignment; what follows the value is
// judged word by word like any other text.
bool redact_assignment(std::string_view line, std::string& out, Counts& counts) {
  size_t sep = line.find_first_of("=:");
  if (sep == std::string_view::npos) return false;
  std::string_view name = without_export(trim_ascii(line.substr(0, sep)));
  if (!is_secret_name(name)) return false;
  std::string_view rest = line.substr(sep);
  size_t v = 1;
  while (v < rest.size() && (rest[v] == '=' || rest[v] == ':')) ++v;
  std::string_view value = assigned_value(trim_ascii(rest.substr(v)));
  if (!is_value_for(name, value)) return false;
  std::string_view kind = classify_secret_token(value).value_or(kind_credential);
  counts.add(kind, value);
  size_t at = rest.find(value);
  out.append(line.substr(0, sep));
  out.append(rest.substr(0, at));
  append_replacement(out, kind);
  redact_tokens(rest.substr(at + value.size()), out, counts);
  return true;
}

// A part of one token to replace, and what it was.
struct Cut {
  size_t at = 0;
  size_t size = 0;
  std::string_view kind;
};

// Inside one blank-free token (a command-line flag, a query string, a
// `docker -e` pair, a cookie), NAME=value pieces leak past the whole-token
// test: judge each piece after "=" as an assignment of the name before it,
// and classify it as a token on its own. Values run to the next "&" or ";"
// (further "=" included: "SECRET=abc=def" assigns all of "abc=def"); names
// start after the previous "&", "?", ";" or "=" (leading dashes dropped), so
// "--header=X-Auth-Token=…" is judged as an assignment to X-Auth-Token too.
void inside_token_cuts(std::string_view token, std::vector<Cut>& cuts) {
  size_t name_start = 0;
  size_t i = 0;
  while (i < token.size()) {
    char c = token[i];
    if (c == '&' || c == '?' || c == ';') {
      name_start = i + 1;
      ++i;
      continue;
    }
    if (c != '=') {
      ++i;
      continue;
    }
    std::string_view name = strip_wrapping(token.substr(name_start, i - name_start));
    bool flag = name.starts_with('-');
    while (!name.empty() && name.front() == '-') name.remove_prefix(1);
    size_t vstart = i + 1;
    while (vstart < token.size() && token[vstart] == '=') ++vstart;
    size_t vend = vstart;
    while (vend < token.size() && token[vend] != '&' && token[vend] != ';') ++vend;
    std::string_view raw = token.substr(vstart, vend - vstart);
    std::string_view value = strip_wrapping(raw);
    std::optional<std::string_view> kind = classify_secret_token(value);
    if (!kind && is_secret_name(name) && is_value_for(name, value)) kind = kind_credential;
    // A password flag (--password=…) is given a password whatever it looks like.
    if (!kind && flag && is_password_name(name) && is_flag_password(value)) kind = kind_credential;
    if (kind && !value.empty()) {
      cuts.push_back(Cut{vstart + raw.find(value), value.size(), *kind});
      name_start = vend;
      i = vend;
      continue;
    }
    // Not a secret as a whole: what follows this "=" may name one itself.
    name_start = vstart;
    i = vstart;
  }
}

// The credentials in a web address's user part: "scheme://user:password@host"
// (a database URL, a git remote with a token), and a token standing as the
// user ("https://ghp_…@github.com").
void url_cuts(std::string_view token, std::vector<Cut>& cuts) {
  for (size_t scheme = token.find("://"); scheme != std::string_view::npos;
       scheme = token.find("://", scheme + 3)) {
    size_t from = scheme + 3;
    size_t host_end = token.find_first_of("/?#", from);
    std::string_view authority = token.substr(
        from, host_end == std::string_view::npos ? std::string_view::npos : host_end - from);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) continue;
    std::string_view userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    std::string_view user = userinfo.substr(0, colon);
    if (std::optional<std::string_view> kind = classify_secret_token(user))
      cuts.push_back(Cut{from, user.size(), *kind});
    if (colon == std::string_view::npos) continue;
    std::string_view password = userinfo.substr(colon + 1);
    std::optional<std::string_view> kind = classify_secret_token(password);
    if (!kind && !password.empty() && password != user && !is_url_placeholder(password))
      kind = kind_credential;
    if (kind) cuts.push_back(Cut{from + colon + 1, password.size(), *kind});
  }
}

// Appends the token with its cuts replaced (overlapping cuts: the first
// wins); true when any was.
bool apply_cuts(std::string_view token, std::vector<Cut>& cuts, std::string& out, Counts& counts) {
  if (cuts.empty()) return false;
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const Cut& a, const Cut& b) { return a.at < b.at; });
  size_t copied = 0;
  for (const Cut& c : cuts) {
    if (c.at < copied) continue;
    out.append(token.substr(copied, c.at - copied));
    append_replacement(out, c.kind);
    counts.add(c.kind, token.substr(c.at, c.size));
    copied = c.at + c.size;
  }
  out.append(token.substr(copied));
  return true;
}

// Members of an object written without blanks ({"user":"app","password":
// "…"}, {'token':'…'}): a line's first separator is its first member's, so
// the members after it are judged here, each value as an assignment to its
// name, and as a token on its own.
void member_cuts(std::string_view token, std::vector<Cut>& cuts) {
  for (size_t colon = token.find(':', 1); colon != std::string_view::npos;
       colon = token.find(':', colon + 1)) {
    char quote = token[colon - 1];
    if ((quote != '"' && quote != '\'') || colon < 2) continue;
    size_t open = token.rfind(quote, colon - 2);
    if (open == std::string_view::npos) continue;
    std::string_view name = token.substr(open + 1, colon - 2 - open);
    size_t from = colon + 1;
    if (from >= token.size()) break;
    size_t to;
    if (token[from] == '"' || token[from] == '\'') {
      to = token.find(token[from], from + 1);
      if (to == std::string_view::npos) continue;
      ++from;
    } else {
      to = token.find_first_of(",}", from);
      if (to == std::string_view::npos) to = token.size();
    }
    std::string_view value = token.substr(from, to - from);
    std::optional<std::string_view> kind = classify_secret_token(value);
    if (!kind && is_secret_name(name) && is_value_for(name, value)) kind = kind_credential;
    if (kind) cuts.push_back(Cut{from, value.size(), *kind});
  }
}

// A credential standing as one component of a path (a folder named after a
// token, "/home/me/ghp_…/src"): the whole path is no credential's shape, so
// each component is classified on its own.
void path_cuts(std::string_view token, std::vector<Cut>& cuts) {
  size_t from = 0;
  while (from <= token.size()) {
    size_t slash = token.find('/', from);
    size_t end = slash == std::string_view::npos ? token.size() : slash;
    std::string_view raw = token.substr(from, end - from);
    std::string_view piece = strip_wrapping(raw);
    if (std::optional<std::string_view> kind = classify_secret_token(piece))
      cuts.push_back(Cut{from + raw.find(piece), piece.size(), *kind});
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
}

// Schemes of an Authorization header (RFC 9110 and the common vendor ones).
constexpr std::array<std::string_view, 6> auth_schemes = {"bearer", "basic",  "token",
                                                          "digest", "apikey", "bot"};

// What the tokens after a header or field name written as one token
// ("Authorization:", "\"x-api-key:", "api_key:", "password:") hold: its
// value, or, after Authorization, a scheme and then the value. A password
// name written as a word of a sentence ("the db password: …") is followed by
// its value only when that reads as a password, not as the next word.
enum class Expect { NOTHING, VALUE, PASSWORD, SPOKEN_PASSWORD, SCHEME_OR_VALUE };

Expect after_token(std::string_view token) {
  std::string_view t = strip_wrapping(token);
  if (t.size() < 2 || t.back() != ':') return Expect::NOTHING;
  std::string_view written = strip_wrapping(t.substr(0, t.size() - 1));
  std::string name = ascii_lower(written);
  if (name == "authorization" || name == "proxy-authorization") return Expect::SCHEME_OR_VALUE;
  // "API_KEY=[redacted:" is an assignment already judged, its value replaced,
  // not a name: the word after it is the mark's kind.
  if (!is_secret_name(name) || written.find_first_of("=[") != std::string_view::npos)
    return Expect::NOTHING;
  // A field or header name (api_key, X-Api-Key, PRIVATE-TOKEN, TOKEN), not a
  // word of a sentence ("the token: …" is prose, as at the start of a line).
  bool identifier =
      written.find_first_of("-_") != std::string_view::npos ||
      std::none_of(written.begin(), written.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (is_password_name(name)) return identifier ? Expect::PASSWORD : Expect::SPOKEN_PASSWORD;
  return identifier ? Expect::VALUE : Expect::NOTHING;
}

// The value after a field name, judged as the name asks; none when it is not
// one. A sentence's full stop or comma is not part of a spoken value.
std::optional<std::string_view> expected_value(Expect expect, std::string_view s) {
  switch (expect) {
    case Expect::VALUE:
    case Expect::SCHEME_OR_VALUE:
      if (is_secret_value(s)) return s;
      break;
    case Expect::PASSWORD:
      if (is_secret_value(s) || reads_as_password(s)) return s;
      break;
    case Expect::SPOKEN_PASSWORD:
      while (!s.empty() && (s.back() == '.' || s.back() == ',' || s.back() == '!'))
        s.remove_suffix(1);
      if (reads_as_password(s)) return s;
      break;
    case Expect::NOTHING:
      break;
  }
  return std::nullopt;
}

// The MySQL and MariaDB clients take the password glued to -p ("mysql -uroot
// -pS3cret shop"); elsewhere -p is a port or a path, so only their command
// lines are read this way.
constexpr std::array<std::string_view, 13> mysql_clients = {
    "mysql",        "mysqldump",     "mysqladmin",    "mysqlimport", "mysqlshow",
    "mysqlcheck",   "mysqlpump",     "mysqlslap",     "mysqlsh",     "mariadb",
    "mariadb-dump", "mariadb-admin", "mariadb-import"};

bool is_mysql_client(std::string_view token) {
  std::string_view s = strip_wrapping(token);
  size_t slash = s.rfind('/');
  if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
  if (s.size() < 5 || s[0] != 'm') return false;
  for (std::string_view name : mysql_clients)
    if (s == name) return true;
  return false;
}

// The end of one command of a shell line: what follows runs another program.
bool ends_command(std::string_view token) {
  return token == "|" || token == "||" || token == "&&" || token == ";" || token.ends_with(';');
}

// An AWS secret access key has no prefix: 40 characters of Base64 (letters of
// both cases, and digits or "+" or "/"). Said in prose it is told apart from
// other long strings as secret scanners do, by the words near it: the caller
// asks only where this line or the one before speaks of AWS or of a secret.
// Both cases are required, so a 40-digit hex SHA-1 never matches.
bool is_aws_secret_key(std::string_view t) {
  if (t.size() != 40) return false;
  bool upper = false, lower = false, other = false;
  for (char c : t) {
    if (c >= 'A' && c <= 'Z')
      upper = true;
    else if (c >= 'a' && c <= 'z')
      lower = true;
    else if ((c >= '0' && c <= '9') || c == '+' || c == '/')
      other = true;
    else
      return false;
  }
  return upper && lower && other;
}

// Whether the text at `at` reads `lower` (lower case), ASCII letters
// compared in either case.
bool folded_at(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k)
    if (ascii_lower_char(text[at + k]) != lower[k]) return false;
  return true;
}

// Whether a line speaks of AWS or of a secret: "aws" starting a word (AWS,
// aws_secret_access_key; not "laws" or "draws"), "secret" anywhere, or an AWS
// access key id standing in it. One pass: it is asked of every line.
bool mentions_aws_or_secret(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    char c = ascii_lower_char(line[i]);
    if (c == 's' && folded_at(line, i, "secret")) return true;
    if (c == 'a' && (i == 0 || !is_ascii_letter(line[i - 1])) && folded_at(line, i, "aws"))
      return true;
    if (line[i] == 'A' && is_aws_access_key(line.substr(i, 20))) return true;
  }
  return false;
}

void redact_tokens(std::string_view line, std::string& out, Counts& counts) {
  Expect expect = Expect::NOTHING;
  bool mysql = false;
  std::vector<Cut> cuts;
  size_t start = 0;
  while (true) {
    size_t blank = line.find(' ', start);
    std::string_view t = line.substr(
        start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    std::string_view s = strip_wrapping(t);
    std::optional<std::string_view> kind = s.empty() ? std::nullopt : classify_secret_token(s);
    if (expect != Expect::NOTHING && !s.empty()) {
      bool scheme = false;
      if (expect == Expect::SCHEME_OR_VALUE) {
        std::string word = ascii_lower(s);
        for (std::string_view a : auth_schemes) scheme = scheme || word == a;
      }
      if (!scheme && !kind) {
        if (std::optional<std::string_view> value = expected_value(expect, s)) {
          s = *value;
          kind = kind_credential;
        }
      }
      expect = scheme ? Expect::VALUE : Expect::NOTHING;
    } else if (!s.empty()) {
      expect = after_token(t);
    }
    if (!kind && counts.aws_nearby) {
      std::string_view v = s;
      while (!v.empty() &&
             (v.back() == '.' || v.back() == ',' || v.back() == '!' || v.back() == ':'))
        v.remove_suffix(1);
      if (is_aws_secret_key(v)) {
        s = v;
        kind = kind_aws_secret;
      }
    }
    if (!kind && mysql && t.starts_with("-p") && !t.starts_with("--")) {
      std::string_view v = strip_wrapping(t.substr(2));
      if (is_flag_password(v)) {
        s = v;
        kind = kind_credential;
      }
    }
    if (is_mysql_client(t)) mysql = true;
    if (ends_command(t)) mysql = false;
    if (kind) {
      append_replacing_all(out, t, s, *kind);
      counts.add(*kind, s);
    } else {
      cuts.clear();
      // One look at the token says which of the detectors inside it apply.
      bool equals = false, slash = false, member = false;
      for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        equals = equals || c == '=';
        slash = slash || c == '/';
        member = member || (c == ':' && i > 0 && (t[i - 1] == '"' || t[i - 1] == '\''));
      }
      if (equals) inside_token_cuts(t, cuts);
      if (slash && t.find("://") != std::string_view::npos) url_cuts(t, cuts);
      if (member) member_cuts(t, cuts);
      if (slash) path_cuts(t, cuts);
      if (!apply_cuts(t, cuts, out, counts)) out.append(t);
    }
    if (blank == std::string_view::npos) break;
    out += ' ';
    start = blank + 1;
  }
}

void redact_piece(std::string_view piece, std::string& out, Counts& counts) {
  if (!redact_assignment(piece, out, counts)) redact_tokens(piece, out, counts);
}

// The elements of the tagged rendering.
constexpr std::array<std::string_view, 11> tagged_elements = {
    "handover", "instructions", "conversation",      "turn",      "said",       "reasoning",
    "ran",      "returned",     "stopped-by-person", "selection", "redactions",
};

struct Tag {
  size_t end = 0;         // one past the closing ">"
  size_t value_from = 0;  // the attribute value, when there is one
  size_t value_to = 0;
};

// An element tag of the tagged rendering starting at line[lt] ("<said>",
// "</turn>", "<stopped-by-person/>", "<ran tool=\"…\">"), or none.
std::optional<Tag> tag_at(std::string_view line, size_t lt) {
  size_t i = lt + 1;
  if (i < line.size() && line[i] == '/') ++i;
  size_t name_from = i;
  while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || line[i] == '-')) ++i;
  std::string_view name = line.substr(name_from, i - name_from);
  bool known = false;
  for (std::string_view e : tagged_elements) known = known || e == name;
  if (!known) return std::nullopt;
  Tag tag;
  if (line.substr(i).starts_with(">")) {
    tag.end = i + 1;
    return tag;
  }
  if (line.substr(i).starts_with("/>")) {
    tag.end = i + 2;
    return tag;
  }
  if (i >= line.size() || line[i] != ' ') return std::nullopt;
  size_t eq = line.find("=\"", i);
  if (eq == std::string_view::npos) return std::nullopt;
  for (size_t k = i + 1; k < eq; ++k)
    if (line[k] < 'a' || line[k] > 'z') return std::nullopt;
  size_t quote = line.find('"', eq + 2);
  if (quote == std::string_view::npos || !line.substr(quote).starts_with("\">"))
    return std::nullopt;
  tag.value_from = eq + 2;
  tag.value_to = quote;
  tag.end = quote + 2;
  return tag;
}

// Labels the handover puts in front of quoted text. Behind one, the quote's
// own "NAME = value" would otherwise be read as the label's value and missed.
constexpr std::array<std::string_view, 5> rendering_labels = {
    "It began and stayed on: ",        "It opened with: ", "By the end they were on: ",
    "The last thing they asked was: ", "Pick up from: ",
};

std::string_view rendering_label(std::string_view line) {
  for (std::string_view label : rendering_labels)
    if (line.starts_with(label)) return label;
  return {};
}

// Where the rendering's own tags sit in a line, in order.
std::vector<std::pair<size_t, Tag>> line_tags(std::string_view line) {
  std::vector<std::pair<size_t, Tag>> tags;
  size_t search = 0;
  while (true) {
    size_t lt = line.find('<', search);
    if (lt == std::string_view::npos) break;
    std::optional<Tag> tag = tag_at(line, lt);
    if (!tag) {
      search = lt + 1;
      continue;
    }
    tags.emplace_back(lt, *tag);
    search = tag->end;
  }
  return tags;
}

// In the tagged rendering the elements abut the text with no blank between
// ("<said>sk-…</said>"): judged as one token, a credential at the start of an
// element hides behind the tag, and one at the end takes the closing tag with
// it. So the text between the rendering's own tags is judged on its own, as
// the Markdown rendering of the same turn would be; tags pass unchanged (an
// attribute value is judged like text).
void redact_between_tags(std::string_view line, std::string& out, Counts& counts) {
  size_t from = 0;
  for (const auto& [lt, tag] : line_tags(line)) {
    if (lt > from) redact_piece(line.substr(from, lt - from), out, counts);
    if (tag.value_to > tag.value_from) {
      out.append(line.substr(lt, tag.value_from - lt));
      redact_piece(line.substr(tag.value_from, tag.value_to - tag.value_from), out, counts);
      out.append(line.substr(tag.value_to, tag.end - tag.value_to));
    } else {
      out.append(line.substr(lt, tag.end - lt));
    }
    from = tag.end;
  }
  if (from < line.size()) redact_piece(line.substr(from), out, counts);
}

// The line's tags alone (those before `before` when given), so removing a
// key's lines from the tagged rendering keeps its elements whole.
std::string tags_of(std::string_view line, size_t from = 0,
                    size_t before = std::string_view::npos) {
  std::string out;
  for (const auto& [lt, tag] : line_tags(line))
    if (lt >= from && lt < before) out.append(line.substr(lt, tag.end - lt));
  return out;
}

std::string without_tags(std::string_view line) {
  std::string out;
  size_t from = 0;
  for (const auto& [lt, tag] : line_tags(line)) {
    out.append(line.substr(from, lt - from));
    from = tag.end;
  }
  out.append(line.substr(from));
  return out;
}

// A line that can belong to the body of a PEM block: base64, blank, or an
// encapsulated header ("Proc-Type: 4,ENCRYPTED").
bool is_key_material(std::string_view line) {
  line = trim_ascii(line);
  bool base64 = true;
  for (char c : line) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=';
    if (!ok) base64 = false;
  }
  if (base64) return true;
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'))) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  }
  return true;
}

// Whether the first PEM boundary at or after `from` is an end line. Then the
// key is whole, and its block runs to that line whatever the lines between
// look like (a file read with line numbers, a diff, a quoted listing).
bool next_boundary_is_end(std::string_view text, size_t from) {
  constexpr std::string_view dashes = "-----";
  for (size_t at = text.find(dashes, from); at != std::string_view::npos;
       at = text.find(dashes, at + 1)) {
    std::string_view after = text.substr(at + dashes.size());
    if (after.starts_with("BEGIN")) return false;
    if (after.starts_with("END")) return true;
  }
  return false;
}

}  // namespace

std::string_view strip_wrapping(std::string_view text) {
  while (!text.empty() && is_wrapping(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_wrapping(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> classify_secret_token(std::string_view token) {
  // Nothing shorter can match: vendor tokens need 20 bytes, AWS key ids 20,
  // and a JWT 8 + 1 + 8 + 1 + 1. Most words of a text stop here.
  if (token.size() < 19) return std::nullopt;
  for (const VendorFormat& f : vendor_formats)
    if (token.starts_with(f.prefix) && token.size() >= f.min_length) return f.kind;
  if (is_aws_access_key(token)) return kind_aws_key;
  if (is_jwt(token)) return kind_jwt;
  return std::nullopt;
}

namespace {

// The line-by-line pass: the text with what the detectors find replaced.
std::string redact_lines(std::string_view text, bool markdown, Counts& counts) {
  std::string out;
  out.reserve(text.size() + 64);
  bool in_private_key = false;
  bool key_runs_to_end = false;
  bool aws_before = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    // "AWS credentials:" on one line, the key on the next.
    bool aws_here = mentions_aws_or_secret(line);
    counts.aws_nearby = aws_here || aws_before;
    aws_before = aws_here;

    if (in_private_key) {
      // The block runs to its end line. A key cut short (the summary quotes
      // only the start of a turn: the next boundary is another key's begin
      // line, or there is none) ends at the first line that cannot be part
      // of one, so the text after it is not lost with the key.
      bool end_line = line.find(pem_end) != std::string_view::npos;
      if (end_line || key_runs_to_end ||
          is_key_material(markdown ? std::string(line) : without_tags(line))) {
        if (!markdown) {
          std::string tags = tags_of(line);
          if (!tags.empty()) out += tags + "\n";
        }
        if (end_line) in_private_key = false;
        if (nl == std::string_view::npos) break;
        continue;
      }
      in_private_key = false;
    }
    if (size_t begin = line.find(pem_begin);
        begin != std::string_view::npos && line.find(private_key_label) != std::string_view::npos) {
      counts.add(kind_private_key);
      if (!markdown) out += tags_of(line, 0, begin);
      out += "[redacted: private key]";
      // A key written on one line (a JSON string with "\n" escapes) ends where
      // it began; waiting for an end line there would drop the rest of the text.
      size_t end = line.find(pem_end, begin);
      in_private_key = end == std::string_view::npos;
      key_runs_to_end =
          in_private_key && nl != std::string_view::npos && next_boundary_is_end(text, start);
      if (!markdown) out += tags_of(line, begin);
      out += '\n';
    } else {
      std::string_view label = rendering_label(line);
      out.append(label);
      line.remove_prefix(label.size());
      if (markdown)
        redact_piece(line, out, counts);
      else
        redact_between_tags(line, out, counts);
      out += '\n';
    }
    if (nl == std::string_view::npos) break;
  }
  if (!text.ends_with('\n') && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The label as the tables hold it (the counts keep views of labels that
// outlive the text); an unknown one counts as a credential.
std::string_view known_kind(std::string_view kind) {
  for (const VendorFormat& f : vendor_formats)
    if (f.kind == kind) return f.kind;
  for (std::string_view k : {kind_aws_key, kind_aws_secret, kind_jwt, kind_private_key})
    if (k == kind) return k;
  return kind_credential;
}

// Whether a value could be an ordinary word or number (one kind of
// character only: "required", "postgres", "12345678"). Such a value is
// replaced where it was assigned, but hunting it through the rest of the text
// would blank out ordinary prose.
bool is_wordlike(std::string_view value) {
  bool lower = false, upper = false, digit = false, other = false;
  for (char c : value) {
    if (c >= 'a' && c <= 'z')
      lower = true;
    else if (c >= 'A' && c <= 'Z')
      upper = true;
    else if (c >= '0' && c <= '9')
      digit = true;
    else
      other = true;
  }
  int kinds = lower + upper + digit + other;
  // "Required": a capital at the start only is still a word.
  if (kinds == 2 && lower && upper && value.size() > 1 && value[0] >= 'A' && value[0] <= 'Z') {
    bool rest_lower = true;
    for (char c : value.substr(1)) rest_lower = rest_lower && !(c >= 'A' && c <= 'Z');
    if (rest_lower) return true;
  }
  return kinds < 2;
}

// Replaces every further appearance of a value already found (a password
// assigned in one turn and repeated bare in a later one), as a whole token:
// not inside a longer run of letters and digits.
void redact_repeats(std::string& out, std::vector<FoundSecret> values, Counts& counts) {
  std::erase_if(values,
                [](const FoundSecret& f) { return f.value.size() < 8 || is_wordlike(f.value); });
  std::stable_sort(values.begin(), values.end(), [](const FoundSecret& a, const FoundSecret& b) {
    return a.value.size() > b.value.size();
  });
  for (const FoundSecret& f : values) {
    std::string next;
    size_t copied = 0;
    for (size_t at = out.find(f.value); at != std::string::npos; at = out.find(f.value, at + 1)) {
      if (at < copied) continue;
      size_t end = at + f.value.size();
      bool whole = (at == 0 || !is_ascii_alnum(out[at - 1])) &&
                   (end == out.size() || !is_ascii_alnum(out[end]));
      if (!whole) continue;
      next.append(out, copied, at - copied);
      next += "[redacted: ";
      next += f.kind;
      next += ']';
      copied = end;
      counts.add(known_kind(f.kind));
    }
    if (copied == 0) continue;
    next.append(out, copied);
    out = std::move(next);
  }
}

// The text with credentials replaced, the repeats of the values found and of
// `known` included; `counts` says what was replaced.
std::string redact_text(std::string_view text, bool markdown, const std::vector<FoundSecret>& known,
                        Counts& counts) {
  std::string out = redact_lines(text, markdown, counts);
  std::vector<FoundSecret> hunted = counts.values;
  hunted.insert(hunted.end(), known.begin(), known.end());
  redact_repeats(out, std::move(hunted), counts);
  return out;
}

}  // namespace

std::vector<FoundSecret> find_secrets(std::string_view text) {
  Counts counts;
  redact_lines(text, true, counts);
  return counts.values;
}

std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known) {
  Counts counts;
  std::string out = redact_text(text, true, known, counts);
  if (counts.items.empty()) return std::string(text);
  return out;
}

std::string redact_secrets(std::string_view text, bool markdown, std::string_view what,
                           const std::vector<FoundSecret>& known) {
  Counts counts;
  std::string out = redact_text(text, markdown, known, counts);
  if (counts.items.empty()) return out;

  std::string listed;
  for (const auto& [kind, n] : counts.items) {
    if (!listed.empty()) listed += ", ";
    listed += std::to_string(n);
    listed += ' ';
    listed += kind;
    if (n != 1) listed += 's';
  }
  std::string from = "from " + std::string(what) + ".";
  std::string note =
      markdown ? "_Vorn removed " + listed + " " + from +
                     " Ask for any credential you need rather than guessing it._\n\n"
               : "<redactions>Vorn removed " + listed + " " + from +
                     " Ask for any credential you need rather than guessing it.</redactions>\n";
  return note + out;
}

std::string redact_secrets(std::string_view text, bool markdown) {
  return redact_secrets(text, markdown, kHandoverText, {});
}

}  // namespace vorn
