#include "recall/outbound/credential_scan.h"

#include <array>
#include <cstdint>
#include <string>

#include "base/text/utf8.h"
#include "recall/outbound/credential_values.h"

namespace vorn::credential {

namespace {

// ---------------------------------------------------------------- alphabets

enum Alphabet : uint8_t {
  ALNUM,        // A-Z a-z 0-9
  ALNUM_US,     // and "_"
  ALNUM_DASH,   // and "-"
  B64URL,       // A-Z a-z 0-9 "_" "-"
  B64URL_EQ,    // and "=" (a JWT's parts)
  B64,          // A-Z a-z 0-9 "+" "/" "="
  LETTERS,      // A-Z a-z
  WEBHOOK,      // A-Z a-z 0-9 "_" "-" "/"
  VALUE,        // what a value found by its context may hold
  UPPER_DIGIT,  // A-Z 0-9
  WORD,         // printable ASCII but quotes, ";" and "|": a word of a command line
  kAlphabets,
};

constexpr std::array<uint16_t, 256> kMembers = [] {
  std::array<uint16_t, 256> t{};
  auto add = [&](char c, std::initializer_list<Alphabet> in) {
    for (Alphabet a : in) t[static_cast<unsigned char>(c)] |= static_cast<uint16_t>(1u << a);
  };
  for (char c = 'a'; c <= 'z'; ++c)
    add(c, {ALNUM, ALNUM_US, ALNUM_DASH, B64URL, B64URL_EQ, B64, LETTERS, WEBHOOK, VALUE});
  for (char c = 'A'; c <= 'Z'; ++c)
    add(c, {ALNUM, ALNUM_US, ALNUM_DASH, B64URL, B64URL_EQ, B64, LETTERS, WEBHOOK, VALUE,
            UPPER_DIGIT});
  for (char c = '0'; c <= '9'; ++c)
    add(c, {ALNUM, ALNUM_US, ALNUM_DASH, B64URL, B64URL_EQ, B64, WEBHOOK, VALUE, UPPER_DIGIT});
  add('_', {ALNUM_US, B64URL, B64URL_EQ, WEBHOOK, VALUE});
  add('-', {ALNUM_DASH, B64URL, B64URL_EQ, WEBHOOK, VALUE});
  add('=', {B64URL_EQ, B64, VALUE});
  add('+', {B64, VALUE});
  add('/', {B64, WEBHOOK, VALUE});
  // A value found by its context: printable ASCII but quotes, brackets and
  // the separators of lists, queries, commands and tables.
  for (char c : std::string_view("!#$%*.:?@^~")) add(c, {VALUE});
  for (int c = 0x21; c < 0x7F; ++c)
    if (std::string_view("\"'`;|").find(static_cast<char>(c)) == std::string_view::npos)
      add(static_cast<char>(c), {WORD});
  return t;
}();

bool in(Alphabet a, char c) { return (kMembers[static_cast<unsigned char>(c)] >> a) & 1u; }
bool is_alnum(char c) { return in(ALNUM, c); }

// -------------------------------------------------------------- the scanner

// Labels.
constexpr std::string_view kAnthropic = "anthropic key";
constexpr std::string_view kGithub = "github token";
constexpr std::string_view kStripeLive = "stripe live key";
constexpr std::string_view kStripeTest = "stripe test key";
constexpr std::string_view kStripeRestricted = "stripe restricted key";
constexpr std::string_view kGitlab = "gitlab token";
constexpr std::string_view kSlack = "slack token";
constexpr std::string_view kNpm = "npm token";
constexpr std::string_view kGoogle = "google api key";
constexpr std::string_view kHuggingFace = "hugging face token";
constexpr std::string_view kOpenai = "openai key";
constexpr std::string_view kAwsKey = "aws access key";
constexpr std::string_view kAwsSecret = "aws secret key";
constexpr std::string_view kAwsSession = "aws session token";
constexpr std::string_view kJwt = "jwt";
constexpr std::string_view kSlackWebhook = "slack webhook";
constexpr std::string_view kAzure = "azure storage key";
constexpr std::string_view kDocker = "docker auth";

enum class Check : uint8_t { NONE, RANDOM, MIXED_CASE };

struct Vendor {
  std::string_view prefix;
  std::string_view kind;
  Alphabet alphabet;  // of what follows the prefix
  size_t min_length;  // of the whole token
  Check check;
};

// The published prefixes, tried in this order at a token's start (the
// Anthropic prefix begins with the older OpenAI one, so it comes first; a
// token too short for it falls through to the OpenAI row).
constexpr std::array<Vendor, 19> kVendors = {{
    {"sk-ant-", kAnthropic, B64URL, 30, Check::NONE},
    {"github_pat_", kGithub, ALNUM_US, 30, Check::NONE},
    {"sk_live_", kStripeLive, ALNUM, 20, Check::NONE},
    {"sk_test_", kStripeTest, ALNUM, 20, Check::NONE},
    {"rk_live_", kStripeRestricted, ALNUM, 20, Check::NONE},
    {"glpat-", kGitlab, B64URL, 20, Check::NONE},
    {"xoxb-", kSlack, ALNUM_DASH, 20, Check::NONE},
    {"xoxp-", kSlack, ALNUM_DASH, 20, Check::NONE},
    {"xoxa-", kSlack, ALNUM_DASH, 20, Check::NONE},
    {"xapp-", kSlack, ALNUM_DASH, 20, Check::NONE},
    {"ghp_", kGithub, ALNUM, 30, Check::NONE},
    {"gho_", kGithub, ALNUM, 30, Check::NONE},
    {"ghs_", kGithub, ALNUM, 30, Check::NONE},
    {"ghu_", kGithub, ALNUM, 30, Check::NONE},
    {"ghr_", kGithub, ALNUM, 30, Check::NONE},
    {"npm_", kNpm, ALNUM, 30, Check::NONE},
    {"AIza", kGoogle, B64URL, 35, Check::NONE},
    // Hugging Face: "hf_" and 34 letters of both cases.
    {"hf_", kHuggingFace, LETTERS, 33, Check::MIXED_CASE},
    // The bare "sk-" begins words too (sk-learn-notes): the rest must look random.
    {"sk-", kOpenai, B64URL, 20, Check::RANDOM},
}};

constexpr std::array<bool, 256> kVendorStarts = [] {
  std::array<bool, 256> t{};
  for (const Vendor& v : kVendors) t[static_cast<unsigned char>(v.prefix[0])] = true;
  return t;
}();

// Secret-sounding names (a name holds one, "-" and "." read as "_"), and the
// last words that make a name about a secret rather than one
// (PASSWORD_FILE, token_type, API_KEY_HEADER, SECRET_NAME).
constexpr std::array<std::string_view, 14> kSecretNames = {
    "SECRET",     "PASSWORD",    "PASSWD",         "TOKEN",         "API_KEY",
    "APIKEY",     "ACCESS_KEY",  "PRIVATE_KEY",    "CLIENT_SECRET", "AUTH_TOKEN",
    "CREDENTIAL", "SESSION_KEY", "ENCRYPTION_KEY", "SIGNING_KEY",
};
constexpr std::array<std::string_view, 57> kAboutWords = {
    "FILE",   "FILES",   "PATH",   "DIR",      "HASH",       "HASHED",    "LENGTH",  "LEN",
    "SIZE",   "TYPE",    "TYPES",  "NAME",     "NAMES",      "HEADER",    "FIELD",   "PROMPT",
    "POLICY", "TTL",     "EXPIRY", "EXPIRES",  "EXPIRATION", "URL",       "URI",     "ENDPOINT",
    "LIMIT",  "COUNT",   "MIN",    "MAX",      "ENABLED",    "REQUIRED",  "CMD",     "COMMAND",
    "STORE",  "MANAGER", "HELPER", "METHOD",   "FORMAT",     "ALGORITHM", "ALGO",    "ENV",
    "VAR",    "ID",      "IDS",    "LABEL",    "REF",        "ARN",       "VERSION", "RESET",
    "AGE",    "TIMEOUT", "SOURCE", "PROVIDER", "TEMPLATE",   "MODE",      "SCHEME",  "TOKENS",
    "CHARS",
};

// Schemes of an Authorization header (RFC 9110 and common vendor ones).
constexpr std::array<std::string_view, 8> kAuthSchemes = {"bearer", "basic", "token", "digest",
                                                          "apikey", "bot",   "oauth", "key"};

// The MySQL and MariaDB clients take the password glued to -p; elsewhere -p
// is a port or a path, so only their command lines are read this way.
constexpr std::array<std::string_view, 13> kMysqlClients = {
    "mysql",        "mysqldump",     "mysqladmin",    "mysqlimport", "mysqlshow",
    "mysqlcheck",   "mysqlpump",     "mysqlslap",     "mysqlsh",     "mariadb",
    "mariadb-dump", "mariadb-admin", "mariadb-import"};

// Names of a password said in prose: "the password is …".
constexpr std::array<std::string_view, 4> kPasswordWords = {"password", "passwd", "passphrase",
                                                            "passcode"};

// What a shortened text ends in, and the least of a vendor's token after its
// prefix that is taken for one cut there.
constexpr std::string_view kEllipsis = "\u2026";
constexpr size_t kShortestCutBody = 8;

// A value found by its context longer than this is no credential (a pasted
// blob after "token="), and is not judged.
constexpr size_t kLongestValue = 4096;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name folded for comparison: upper case, "-" and "." as "_".
std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += (c == '-' || c == '.') ? '_' : upper(c);
  return out;
}

// The last "_"-separated word of a folded name.
std::string_view last_word(std::string_view f) {
  size_t us = f.rfind('_');
  return us == std::string_view::npos ? f : f.substr(us + 1);
}

bool has_word(std::string_view f, std::string_view word) {
  for (size_t from = 0; from <= f.size();) {
    size_t us = f.find('_', from);
    size_t end = us == std::string_view::npos ? f.size() : us;
    if (f.substr(from, end - from) == word) return true;
    if (us == std::string_view::npos) break;
    from = us + 1;
  }
  return false;
}

enum class NameKind { NONE, SECRET, PASSWORD };

// Tokens that only page through a listing (page_token, nextToken, a cursor).
constexpr std::array<std::string_view, 6> kPagingWords = {
    "PAGE_TOKEN", "PAGETOKEN", "NEXT_TOKEN", "NEXTTOKEN", "CONTINUATION", "SYNC_TOKEN"};

NameKind name_kind(std::string_view f) {
  if (f.empty() || f.size() > 64) return NameKind::NONE;
  for (std::string_view p : kPagingWords)
    if (f.find(p) != std::string_view::npos) return NameKind::NONE;
  std::string_view last = last_word(f);
  for (std::string_view a : kAboutWords)
    if (last == a) return NameKind::NONE;
  // A password's own name: it ends with one (DB_PASSWORD, MYSQL_PWD, DB_PASS).
  for (std::string_view p : {"PASSWORD", "PASSWD", "PASSPHRASE"})
    if (f.ends_with(p)) return NameKind::PASSWORD;
  if (last == "PASS" || last == "PWD") return NameKind::PASSWORD;
  for (std::string_view n : kSecretNames)
    if (f.find(n) != std::string_view::npos) return NameKind::SECRET;
  if (has_word(f, "PASS") || has_word(f, "PWD")) return NameKind::SECRET;
  return NameKind::NONE;
}

bool is_ident(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }

// "private-keys.c", "sltoken.c", "secrets.yaml": a file named before a
// colon, as change logs write it, not a field.
bool is_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 4 ||
      name.size() - dot - 1 == 0)
    return false;
  for (char c : name.substr(dot + 1))
    if (!(c >= 'a' && c <= 'z')) return false;
  return true;
}

// Characters that may stand between a name, its separator and its value:
// blanks of any kind and the zero-width ones.
bool is_gap(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200D) ||
         c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Quotes, brackets and emphasis that may open a value: "…", '…', `…`,
// **…**, _…_, ~~…~~, “…”, ‘…’, «…», ‹…›, 「…」, 『…』, 【…】, 〈…〉, 《…》, （…）,
// ＂…＂, ＇…＇.
bool is_opening(char32_t c) {
  switch (c) {
    case '"':
    case '\'':
    case '`':
    case '*':
    case '_':
    case '~':
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x00AB:
    case 0x00BB:
    case 0x2039:
    case 0x203A:
    case 0x300C:
    case 0x300E:
    case 0x3010:
    case 0x3008:
    case 0x300A:
    case 0xFF08:
    case 0xFF02:
    case 0xFF07:
    case 0xFF62:
      return true;
    default:
      return false;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a word starts: after a blank, a quote, an opening bracket or any
// character that is not ASCII.
bool starts_word(std::string_view line, size_t i) {
  if (i == 0) return true;
  unsigned char p = static_cast<unsigned char>(line[i - 1]);
  return p < 0x21 || p >= 0x80 ||
         std::string_view("\"'`([{*_~<>|,;&").find(static_cast<char>(p)) != std::string_view::npos;
}

// An AWS access key id at i: the long-term (AKIA) or temporary (ASIA)
// prefix and 16 upper-case letters or digits, not followed by another.
bool is_key_id(std::string_view line, size_t i) {
  if (line.size() - i < 20) return false;
  std::string_view prefix = line.substr(i, 4);
  if (prefix != "AKIA" && prefix != "ASIA") return false;
  for (size_t k = i + 4; k < i + 20; ++k)
    if (!in(UPPER_DIGIT, line[k])) return false;
  return i + 20 == line.size() || !is_alnum(line[i + 20]);
}

// Whether a line speaks of AWS or of a secret: "aws" starting a word (AWS,
// aws_secret_access_key; not "laws"), "secret" anywhere, or an AWS key id.
bool mentions_aws_or_secret(std::string_view line) {
  auto at = [&](size_t i, std::string_view w) {
    if (line.size() - i < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (lower(line[i + k]) != w[k]) return false;
    return true;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = lower(line[i]);
    if (c == 's' && at(i, "secret")) return true;
    if (c == 'a' && (i == 0 || !in(LETTERS, line[i - 1])) && at(i, "aws")) return true;
    if (line[i] == 'A' && is_key_id(line, i)) return true;
  }
  return false;
}

// An AWS secret access key has no prefix: 40 characters of Base64, letters of
// both cases and a digit or "+" or "/" (so a hex SHA-1 never matches), as
// random as a generated key is. Judged only where the words near it speak of
// AWS or of a secret, or an AWS key id stood shortly before.
bool is_aws_secret_key(std::string_view t) {
  if (t.size() != 40) return false;
  bool up = false, low = false, other = false;
  for (char c : t) {
    if (c >= 'A' && c <= 'Z')
      up = true;
    else if (c >= 'a' && c <= 'z')
      low = true;
    else if ((c >= '0' && c <= '9') || c == '+' || c == '/')
      other = true;
    else
      return false;
  }
  return up && low && other && entropy_bits(t) >= 3.8;
}

// Docker's config.json "auth": Base64 of "user:password".
bool is_basic_pair(std::string_view b64) {
  if (b64.size() < 8) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  uint32_t bits = 0;
  int have = 0;
  bool colon = false, user = false;
  for (char c : b64) {
    int v = value(c);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      char decoded = static_cast<char>((bits >> have) & 0xFF);
      if (decoded == ':' && user) colon = true;
      if (decoded != ':' && !colon) user = true;
    }
  }
  return colon;
}

// Letters of the Latin, Greek and Cyrillic blocks (not their signs and
// punctuation), which passwords in other languages hold.
bool is_value_letter(char32_t c) {
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return c >= 0x386 && c <= 0x52F && c != 0x387;
}

class Scanner {
 public:
  Scanner(std::string_view line, LineContext& context, std::vector<Found>& found)
      : line_(line), n_(line.size()), context_(context), found_(found) {
    for (auto& m : memo_) m = {0, 0};
  }

  // The credentials known by their own shape alone.
  void run_shapes() {
    bool key_id = false;
    for (size_t i = 0; i < n_;) {
      if (i == 0 || !is_alnum(line_[i - 1]))
        if (size_t end = shape_at(i, key_id)) {
          i = end;
          continue;
        }
      ++i;
    }
  }

  void run() {
    bool aws_here = mentions_aws_or_secret(line_);
    aws_ = aws_here || context_.aws_before || context_.after_key_id > 0;
    bool key_id_here = false;
    size_t i = 0;
    while (i < n_) {
      unsigned char c = static_cast<unsigned char>(line_[i]);
      if (c >= 0x80) {
        ++i;
        continue;
      }
      bool after_alnum = i > 0 && is_alnum(line_[i - 1]);
      if (!after_alnum) {
        if (size_t end = shape_at(i, key_id_here)) {
          i = end;
          continue;
        }
      }
      if (c == '=' || c == ':') {
        if (size_t end = assignment_at(i)) {
          i = end;
          continue;
        }
      }
      if (c == '|' || c == ';' || (c == '&' && i + 1 < n_ && line_[i + 1] == '&')) mysql_ = false;
      if (starts_word(line_, i)) {
        if (size_t end = word_at(i)) {
          i = end;
          continue;
        }
      }
      if (aws_ && in(B64, line_[i]) && (i == 0 || !in(B64, line_[i - 1]))) {
        size_t end = run_end(B64, i);
        if (is_aws_secret_key(line_.substr(i, end - i))) {
          add(i, end, kAwsSecret, false);
          i = end;
          continue;
        }
      }
      ++i;
    }
    context_.aws_before = aws_here;
    if (key_id_here)
      context_.after_key_id = 1;
    else if (context_.after_key_id > 0 && ++context_.after_key_id > 3)
      context_.after_key_id = 0;
  }

 private:
  void add(size_t at, size_t end, std::string_view kind, bool by_shape) {
    found_.push_back(Found{at, end - at, kind, by_shape});
  }

  // Where the run of the alphabet that holds line[from] ends (from itself
  // when line[from] is not in it). Runs found are remembered, so starts
  // inside a run already walked cost nothing.
  size_t run_end(Alphabet a, size_t from) {
    auto& [start, end] = memo_[a];
    if (from >= start && from < end) return end;
    size_t e = from;
    while (e < n_ && in(a, line_[e])) ++e;
    if (e > from) memo_[a] = {from, e};
    return e;
  }

  // -------------------------------------------------------- by their shape

  // A credential known by its own shape starting at i; returns its end, or 0.
  size_t shape_at(size_t i, bool& key_id_here) {
    char c = line_[i];
    if (kVendorStarts[static_cast<unsigned char>(c)])
      if (size_t end = vendor_at(i)) return end;
    if (c == 'A' && is_key_id(line_, i)) {
      add(i, i + 20, kAwsKey, true);
      key_id_here = true;
      return i + 20;
    }
    if (c == 'A' && (line_.substr(i).starts_with("AKIA") || line_.substr(i).starts_with("ASIA"))) {
      size_t end = run_end(UPPER_DIGIT, i);
      if (end - i < 20 && end - i >= 4 + kShortestCutBody && line_.substr(end).starts_with(kEllipsis)) {
        add(i, end, kAwsKey, true);
        return end;
      }
    }
    if (c == 'e') {
      if (size_t end = jwt_at(i)) return end;
    }
    if (c == 'h') {
      if (size_t end = webhook_at(i)) return end;
    }
    if (i + 16 < n_ && line_[i + 2] == 'o' && (i == 0 || !in(B64, line_[i - 1])) && in(B64, c) &&
        in(B64, line_[i + 1])) {
      std::string_view rest = line_.substr(i + 2);
      if (rest.starts_with("oGZXIvYXdz") || rest.starts_with("oJb3JpZ2luX2Vj")) {
        size_t end = run_end(B64, i);
        if (end - i >= 80) {
          add(i, end, kAwsSession, true);
          return end;
        }
      }
    }
    return 0;
  }

  size_t vendor_at(size_t i) {
    std::string_view rest = line_.substr(i);
    for (const Vendor& v : kVendors) {
      if (!rest.starts_with(v.prefix)) continue;
      size_t body = i + v.prefix.size();
      size_t end = body < n_ ? run_end(v.alphabet, body) : body;
      // _emphasis_ around a token whose alphabet holds "_": the closing marks
      // are not the token's.
      if (in(v.alphabet, '_') && i > 0 && line_[i - 1] == '_') {
        size_t marks = i > 1 && line_[i - 2] == '_' ? 2 : 1;
        while (marks-- > 0 && end > body && line_[end - 1] == '_') --end;
      }
      std::string_view rest_of = line_.substr(body, end - body);
      // A title or a summary cut short ends in "…"; the token it cut through
      // is shorter than its kind's, but what is left of it is still most of
      // a secret.
      bool cut = end - i < v.min_length && line_.substr(end).starts_with(kEllipsis) &&
                 rest_of.size() >= kShortestCutBody;
      if (end - i < v.min_length && !cut) continue;
      size_t judged = cut ? kShortestCutBody : v.min_length - v.prefix.size();
      if (v.check == Check::RANDOM && !looks_random(rest_of, judged)) continue;
      if (v.check == Check::MIXED_CASE && !mixed_case(rest_of)) continue;
      add(i, end, v.kind, true);
      return end;
    }
    return 0;
  }

  static bool mixed_case(std::string_view body) {
    bool up = false, low = false;
    for (char c : body) {
      up = up || (c >= 'A' && c <= 'Z');
      low = low || (c >= 'a' && c <= 'z');
    }
    return up && low;
  }

  // A JSON Web Token: three Base64url parts joined by ".", the first the
  // encoding of a JSON object's start ("eyJ"), the first two at least 8
  // long. A "+" or "/" next to it makes it plain Base64, and a fourth part
  // another thing.
  size_t jwt_at(size_t i) {
    if (!line_.substr(i).starts_with("eyJ")) return 0;
    // Not inside a longer Base64 string; "_" and "-" before it are emphasis
    // or a word joined to it.
    bool underscore = false;
    if (i > 0) {
      char p = line_[i - 1];
      if (is_alnum(p) || p == '+' || p == '/' || p == '.') return 0;
      underscore = p == '_';
    }
    size_t e1 = run_end(B64URL_EQ, i);
    if (e1 - i < 8 || e1 >= n_ || line_[e1] != '.') return 0;
    size_t e2 = run_end(B64URL_EQ, e1 + 1);
    if (e2 - e1 - 1 < 8 || e2 >= n_ || line_[e2] != '.') return 0;
    size_t e3 = e2 + 1 < n_ ? run_end(B64URL_EQ, e2 + 1) : e2 + 1;
    if (underscore)
      for (size_t k = 0; k < 2 && e3 > e2 + 1 && line_[e3 - 1] == '_'; ++k) --e3;
    if (e3 == e2 + 1) return 0;
    if (e3 < n_) {
      char a = line_[e3];
      if (a == '+' || a == '/') return 0;
      if (a == '.' && e3 + 1 < n_ && in(B64URL_EQ, line_[e3 + 1])) return 0;
    }
    add(i, e3, kJwt, true);
    return e3;
  }

  // https://hooks.slack.com/services/T…/B…/…: the path after the kind of hook.
  size_t webhook_at(size_t i) {
    if (i > 0 && (line_[i - 1] == '.' || line_[i - 1] == '-')) return 0;
    constexpr std::string_view host = "hooks.slack.com/";
    std::string_view rest = line_.substr(i);
    if (!rest.starts_with(host)) return 0;
    rest.remove_prefix(host.size());
    for (std::string_view kind : {"services/", "workflows/", "triggers/"}) {
      if (!rest.starts_with(kind)) continue;
      size_t from = i + host.size() + kind.size();
      size_t end = from < n_ ? run_end(WEBHOOK, from) : from;
      while (end > from && (line_[end - 1] == '_' || line_[end - 1] == '-')) --end;
      if (end - from < 20) return 0;
      add(from, end, kSlackWebhook, true);
      return end;
    }
    return 0;
  }

  // ------------------------------------------------------- by their context

  // The character at i, decoded; `next` is set past it.
  char32_t char_at(size_t i, size_t& next) const {
    next = i;
    return utf8_next(line_, next);
  }

  size_t skip_gap(size_t i, size_t most = 32) const {
    size_t limit = std::min(n_, i + most);
    while (i < limit) {
      size_t next;
      if (!is_gap(char_at(i, next))) break;
      i = next;
    }
    return i;
  }

  // The end of a run of what a value may hold, the letters of other scripts
  // among it included: a password is not cut at its first "ñ" or "ü"
  // (contraseña1, Müller2024). Remembered as run_end's runs are.
  size_t value_run_end(size_t from) {
    if (from >= value_memo_.first && from < value_memo_.second) return value_memo_.second;
    size_t e = from;
    while (e < n_) {
      if (static_cast<unsigned char>(line_[e]) < 0x80) {
        if (!in(VALUE, line_[e])) break;
        ++e;
        continue;
      }
      size_t next;
      if (!is_value_letter(char_at(e, next))) break;
      e = next;
    }
    if (e > from) value_memo_ = {from, e};
    return e;
  }

  struct Opening {
    size_t at = 0;   // where the value starts
    char quote = 0;  // an ASCII quote that opened it
  };

  Opening skip_opening(size_t i) const {
    Opening o;
    for (int k = 0; k < 4 && i < n_; ++k) {
      size_t next;
      char32_t c = char_at(i, next);
      if (!is_opening(c)) break;
      if (c == '"' || c == '\'' || c == '`') o.quote = static_cast<char>(c);
      i = next;
    }
    o.at = i;
    return o;
  }

  // The value starting at `from`, without the sentence punctuation and
  // closing emphasis after it.
  size_t value_end(size_t from) {
    size_t end = from < n_ ? value_run_end(from) : from;
    while (end > from && std::string_view(".,:?*~_").find(line_[end - 1]) != std::string_view::npos)
      --end;
    return end;
  }

  // NAME=value, name: value, "name": "value", name := value, Header: value,
  // --flag=value, at the separator p. Returns the end of what it took, or 0.
  size_t assignment_at(size_t p) {
    if (line_[p] == ':' && line_.substr(p).starts_with("://")) return url_at(p);
    // The name: an identifier before the separator, past blanks, a closing
    // quote or emphasis.
    size_t q = p;
    for (int k = 0; k < 8 && q > 0 && is_blank(line_[q - 1]); ++k) --q;
    bool quoted = false;
    if (q > 0 && (line_[q - 1] == '"' || line_[q - 1] == '\'' || line_[q - 1] == '`')) {
      --q;
      quoted = true;
    }
    for (int k = 0; k < 2 && q > 0 && (line_[q - 1] == '*'); ++k) --q;
    size_t name_end = q;
    while (q > 0 && is_ident(line_[q - 1]) && name_end - q <= 64) --q;
    if (q == name_end || name_end - q > 64) return 0;
    std::string_view name = line_.substr(q, name_end - q);
    if (is_file_name(name)) return 0;
    // Leading dashes make a flag; "_" and "." before a name are emphasis or
    // a member's owner.
    bool flag = name.starts_with('-');
    while (!name.empty() && (name.front() == '-' || name.front() == '_' || name.front() == '.'))
      name.remove_prefix(1);
    if (name.empty()) return 0;
    std::string f = folded(name);

    size_t v = p + 1;
    if (v < n_ && ((line_[p] == ':' && line_[v] == '=') ||
                   (line_[p] == '=' && (line_[v] == '>' || line_[v] == '='))))
      ++v;
    v = skip_gap(v);
    Opening o = skip_opening(v);
    v = o.at;

    if (f == "AUTHORIZATION" || f == "PROXY_AUTHORIZATION") return header_value(v);
    if (f == "ACCOUNTKEY" && line_[p] == '=') {
      size_t end = v < n_ ? run_end(B64, v) : v;
      if (end - v >= 40 && entropy_bits(line_.substr(v, end - v)) >= 3.5) {
        add(v, end, kAzure, true);
        return end;
      }
      return 0;
    }
    if (f == "AUTH" && quoted && line_[p] == ':') {
      size_t end = v < n_ ? run_end(B64, v) : v;
      if (is_basic_pair(line_.substr(v, end - v))) {
        add(v, end, kDocker, true);
        return end;
      }
      return 0;
    }
    NameKind kind = name_kind(f);
    if (kind == NameKind::NONE) return 0;
    Context context = kind == NameKind::SECRET ? Context::SECRET
                      : flag                   ? Context::FLAG
                                               : Context::PASSWORD;
    if (size_t end = value_at(v, context)) return end;
    // PASSWORD='correct horse battery staple': a passphrase quoted whole.
    if (context == Context::PASSWORD && line_[p] == '=' && o.quote && o.quote != '`')
      return passphrase(v, o.quote);
    return 0;
  }

  // Whether a value ending at `end` is a function being called: code
  // computing the secret (secret = OPENSSL_zalloc(len)), not the secret.
  bool calls(size_t end) const { return end < n_ && line_[end] == '('; }

  // The value at `from` (past a quote or emphasis opening it), taken when it
  // is a credential in this context; its end, or 0.
  size_t value_at(size_t from, Context context) {
    size_t at = skip_opening(from).at;
    size_t end = value_end(at);
    std::string_view value = line_.substr(at, end - at);
    if (value.size() > kLongestValue || calls(end) || !is_credential_value(context, value))
      return 0;
    return add_value(at, end);
  }

  // Adds [from, end) as a credential, of its own kind when it has one; its
  // end.
  size_t add_value(size_t from, size_t end) {
    std::string_view value = line_.substr(from, end - from);
    std::optional<std::string_view> kind = shape_kind(value);
    add(from, end, kind.value_or(kCredential), kind.has_value());
    return end;
  }

  size_t passphrase(size_t from, char quote) {
    constexpr size_t kLongest = 128;
    size_t limit = std::min(n_, from + kLongest);
    size_t close = from;
    while (close < limit && line_[close] != quote) ++close;
    if (close >= limit) return 0;
    // Words of letters, one blank apart: not code built around a quote
    // ("password=" + value + "…").
    std::string_view words = line_.substr(from, close - from);
    size_t blanks = 0;
    for (size_t k = 0; k < words.size(); ++k) {
      if (words[k] == ' ' && k > 0 && words[k - 1] != ' ' && k + 1 < words.size())
        ++blanks;
      else if (!in(LETTERS, words[k]))
        return 0;
    }
    if (words.size() < 16 || blanks < 2 || is_stand_in(words)) return 0;
    add(from, close, kCredential, false);
    return close;
  }

  // After "Authorization:": a scheme and the value, or the value alone.
  size_t header_value(size_t v) {
    size_t w = v;
    while (w < n_ && in(LETTERS, line_[w]) && w - v <= 10) ++w;
    std::string scheme;
    for (char c : line_.substr(v, w - v)) scheme += lower(c);
    for (std::string_view s : kAuthSchemes) {
      if (scheme != s) continue;
      size_t after = skip_gap(w);
      if (after > w) v = after;
      break;
    }
    return value_at(v, Context::SECRET);
  }

  // scheme://user:password@host: a token standing as the user, and the password.
  size_t url_at(size_t p) {
    size_t from = p + 3;
    size_t j = from;
    while (j < n_) {
      unsigned char c = static_cast<unsigned char>(line_[j]);
      if (c < 0x21 || c >= 0x80) break;
      if (std::string_view("/?#@\"'<>\\`()[]{}|,;").find(static_cast<char>(c)) !=
          std::string_view::npos)
        break;
      ++j;
    }
    if (j >= n_ || line_[j] != '@' || j == from) return 0;
    std::string_view userinfo = line_.substr(from, j - from);
    size_t colon = userinfo.find(':');
    std::string_view user = userinfo.substr(0, colon);
    bool any = false;
    if (std::optional<std::string_view> kind = shape_kind(user)) {
      add(from, from + user.size(), *kind, true);
      any = true;
    }
    if (colon != std::string_view::npos) {
      std::string_view password = userinfo.substr(colon + 1);
      size_t at = from + colon + 1;
      if (std::optional<std::string_view> kind = shape_kind(password)) {
        add(at, j, *kind, true);
        any = true;
      } else if (password != user && is_credential_value(Context::URL, password)) {
        add(at, j, kCredential, false);
        any = true;
      }
    }
    return any ? j : 0;
  }

  // Rules read at a word's start: a MySQL client's name, its glued -p
  // password, "--password value" and "the password is value".
  size_t word_at(size_t i) {
    char c = line_[i];
    if (c == 'm' || c == '/' || c == '.') {
      size_t end = run_end(WORD, i);
      std::string_view word = line_.substr(i, end - i);
      if (size_t slash = word.rfind('/'); slash != std::string_view::npos)
        word.remove_prefix(slash + 1);
      for (std::string_view client : kMysqlClients) mysql_ = mysql_ || word == client;
      return 0;
    }
    if (c == '-' && i + 2 < n_ && line_[i + 1] == 'p' && mysql_ && !is_blank(line_[i + 2]) &&
        line_[i + 2] != '-') {
      Opening o = skip_opening(i + 2);
      size_t end = o.at < n_ ? run_end(WORD, o.at) : o.at;
      if (is_glued_password(line_.substr(o.at, end - o.at))) {
        add(o.at, end, kCredential, false);
        return end;
      }
      return 0;
    }
    if (c == '-' && i + 2 < n_ && line_[i + 1] == '-') return flag_value_at(i);
    if (c == 'p' || c == 'P') return spoken_password_at(i);
    return 0;
  }

  // --password value (the "=" form is an assignment).
  size_t flag_value_at(size_t i) {
    size_t end = i + 2;
    while (end < n_ && (is_alnum(line_[end]) || line_[end] == '-' || line_[end] == '_') &&
           end - i <= 64)
      ++end;
    if (end >= n_ || !is_blank(line_[end])) return 0;
    std::string f = folded(line_.substr(i + 2, end - i - 2));
    if (name_kind(f) != NameKind::PASSWORD) return 0;
    size_t v = end;
    while (v < n_ && is_blank(line_[v]) && v - end < 8) ++v;
    if (v >= n_ || line_[v] == '-') return 0;
    return value_at(v, Context::FLAG);
  }

  // "the password is hunter2.", "my passphrase was: …".
  size_t spoken_password_at(size_t i) {
    if (i > 0 && in(LETTERS, line_[i - 1])) return 0;
    size_t w = i;
    for (std::string_view word : kPasswordWords) {
      if (n_ - i < word.size()) continue;
      bool same = true;
      for (size_t k = 0; k < word.size() && same; ++k) same = lower(line_[i + k]) == word[k];
      if (same && (i + word.size() == n_ || !in(LETTERS, line_[i + word.size()]))) {
        w = i + word.size();
        break;
      }
    }
    if (w == i) return 0;
    size_t v = skip_gap(w, 8);
    if (v == w) return 0;
    std::string_view rest = line_.substr(v);
    size_t verb = rest.starts_with("is") ? 2 : rest.starts_with("was") ? 3 : 0;
    if (verb == 0) return 0;
    size_t after = v + verb;
    if (after < n_ && line_[after] == ':') ++after;
    size_t start = skip_gap(after, 8);
    if (start == after) return 0;
    return value_at(start, Context::PASSWORD);
  }

  std::string_view line_;
  size_t n_;
  LineContext& context_;
  std::vector<Found>& found_;
  std::array<std::pair<size_t, size_t>, kAlphabets> memo_;
  std::pair<size_t, size_t> value_memo_{0, 0};
  bool aws_ = false;
  bool mysql_ = false;
};

}  // namespace

void scan_line(std::string_view line, LineContext& context, std::vector<Found>& found) {
  Scanner(line, context, found).run();
}

std::optional<std::string_view> shape_kind(std::string_view token) {
  // Nothing shorter has a shape: vendor tokens need 20 bytes, AWS key ids 20,
  // a JWT 8 + 1 + 8 + 1 + 1.
  if (token.size() < 19) return std::nullopt;
  LineContext context;
  std::vector<Found> found;
  Scanner(token, context, found).run_shapes();
  for (const Found& f : found)
    if (f.by_shape && f.at == 0 && f.size == token.size()) return f.kind;
  return std::nullopt;
}

bool has_aws_key_id(std::string_view text) {
  for (size_t i = text.find('A'); i != std::string_view::npos; i = text.find('A', i + 1))
    if ((i == 0 || !is_alnum(text[i - 1])) && is_key_id(text, i)) return true;
  return false;
}

std::string_view known_kind(std::string_view kind) {
  for (const Vendor& v : kVendors)
    if (v.kind == kind) return v.kind;
  for (std::string_view k :
       {kAwsKey, kAwsSecret, kAwsSession, kJwt, kSlackWebhook, kAzure, kDocker, kPrivateKey})
    if (k == kind) return k;
  return kCredential;
}

}  // namespace vorn::credential
