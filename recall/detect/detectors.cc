#include "recall/detect/detectors.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <string>

#include "base/text/utf8.h"
#include "recall/detect/char_classes.h"
#include "recall/detect/credential_values.h"
#include "recall/detect/detector_table.h"
#include "recall/detect/pattern_facts.h"

namespace vorn::credential {

namespace {

// ------------------------------------------------------------ the patterns

// The words that make a name a secret's (a name holds one; "-" and "." read
// as "_"). Matched loosely here, so that the rows find every candidate; the
// judge then reads the whole name (kSecretNames below).
constexpr std::string_view kSecretWordPattern =
    "(?i:secret|pass|pwd|token|api[-_.]?key|access[-_.]?key|private[-_.]?key|credential|"
    "session[-_.]?key|encryption[-_.]?key|signing[-_.]?key|subscription[-_.]?key)";

// What a value found by its context may hold: printable ASCII but quotes,
// brackets and the separators of lists, queries, commands and tables; and
// the letters of other cased scripts (contraseña1, пароль2024).
constexpr std::string_view kAsciiValueChars = "A-Za-z0-9_=+/!#$%*.:?@^~\\-";
std::string value_class(bool ascii_only) {
  return "[" + std::string(kAsciiValueChars) + (ascii_only ? "" : re2_value_letter_ranges()) + "]";
}

// A word of a command line: printable ASCII but quotes, ";" and "|".
constexpr std::string_view kWordClass = "[\\x21\\x23-\\x26\\x28-\\x3A\\x3C-\\x5F\\x61-\\x7B\\x7D\\x7E]";

// A line's start and what may stand before what the line holds.
constexpr std::string_view kLineStart =
    R"(^[ \t]*(?:<[a-z-]+(?: [a-z-]+="[^"]*")*>)*(?:(?:[+>*-]|&gt;|[0-9]{1,3}[.)])[ \t]*)*)";

// The pattern with its placeholders written out; `ascii_only`: with the
// shared classes cut to what they hold of ASCII.
std::string expand(std::string_view pattern, bool ascii_only) {
  static const std::string value = value_class(false), ascii_value = value_class(true);
  const std::string& gap = ascii_only ? re2_ascii_gap_class() : re2_gap_class();
  const std::string& open = ascii_only ? re2_ascii_opening_class() : re2_opening_class();
  std::string out;
  out.reserve(pattern.size() * 2);
  for (size_t i = 0; i < pattern.size();) {
    auto take = [&](std::string_view name, std::string_view with) {
      if (!pattern.substr(i).starts_with(name)) return false;
      out += with;
      i += name.size();
      return true;
    };
    if (pattern[i] == '{' &&
        (take("{line_start}", kLineStart) || take("{gap}", gap) || take("{open}", open) ||
         take("{value}", ascii_only ? ascii_value : value) || take("{word}", kWordClass) ||
         take("{secret_word}", kSecretWordPattern)))
      continue;
    out += pattern[i++];
  }
  return out;
}

// Whether the whole pattern is its group `value` (a vendor's token by its
// shape): a match's value is then the match, with nothing more to find.
bool value_is_match(std::string_view pattern) {
  constexpr std::string_view kOpen = "(?P<value>";
  if (!pattern.starts_with(kOpen)) return false;
  int depth = 1;
  bool in_class = false;
  for (size_t i = kOpen.size(); i < pattern.size(); ++i) {
    char ch = pattern[i];
    if (ch == '\\') {
      ++i;
    } else if (in_class) {
      in_class = ch != ']';
    } else if (ch == '[') {
      in_class = true;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')' && --depth == 0) {
      return i + 1 == pattern.size();
    }
  }
  return false;
}

struct Groups {
  int value = -1, name = -1, sep = -1, open = -1, user = -1;
  int count = 0;  // captures asked for: 1 + the highest index used
};

bool is_shape_judge(Judge j) {
  return j == Judge::TOKEN || j == Judge::TOKEN_RANDOM || j == Judge::TOKEN_MIXED ||
         j == Judge::KEY_ID || j == Judge::JWT || j == Judge::SESSION;
}

// Where the words of a list may start, a bit per word: the bytes each may
// start with and the byte that may follow that first one. As keywords_in
// reads them: a letter in either case. Folded, as RE2 reads them with case
// folded: also the Kelvin sign for "k" and the long s for "s" (the only
// characters outside ASCII whose case folding joins an ASCII letter).
struct WordStarts {
  std::array<uint64_t, 256> first{}, second{};
};

// Bits a WordStarts holds: words past the last share its bit, which then
// lets through what any of them may start (more places, none missed).
constexpr size_t kMostWords = 64;
uint64_t word_bit(size_t k) { return uint64_t{1} << std::min(k, kMostWords - 1); }

void add_word(WordStarts& out, std::string_view w, uint64_t bit, bool folded) {
  auto both = [&](std::array<uint64_t, 256>& set, char c) {
    set[static_cast<unsigned char>(c)] |= bit;
    if (c >= 'a' && c <= 'z') set[static_cast<unsigned char>(c - 'a' + 'A')] |= bit;
  };
  if (w.empty()) return;
  both(out.first, w[0]);
  if (folded && w[0] == 'k') out.first[0xE2] |= bit, out.second[0x84] |= bit;
  if (folded && w[0] == 's') out.first[0xC5] |= bit, out.second[0xBF] |= bit;
  if (w.size() < 2) {
    for (uint64_t& b : out.second) b |= bit;
    return;
  }
  both(out.second, w[1]);
  if (folded && w[1] == 'k') out.second[0xE2] |= bit;
  if (folded && w[1] == 's') out.second[0xC5] |= bit;
}

std::string_view bare_word(const std::string& written) {
  return std::string_view(written).substr(written.starts_with('^') ? 1 : 0);
}

// A finder's words as RE2 reads them, case folded.
WordStarts word_starts(const std::vector<std::string>& words) {
  WordStarts out;
  for (size_t k = 0; k < words.size(); ++k) add_word(out, bare_word(words[k]), word_bit(k), true);
  return out;
}

// The first place in [from, end) where first[byte] & second[next byte]
// has a bit (every bit past `end`), with those bits in `may`; npos if none.
// Eight places are tested at once with one branch, seldom taken: a branch
// a place would be mispredicted at every other letter of ordinary text.
template <typename Mask>
size_t next_may(std::string_view text, size_t from, size_t end, const std::array<Mask, 256>& first,
                const std::array<Mask, 256>& second, Mask& may) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = from;
  while (i < end) {
    for (; i + 8 < end; i += 8) {
      Mask any = 0;
      for (size_t k = 0; k < 8; ++k) any |= first[t[i + k]] & second[t[i + k + 1]];
      if (any != 0) break;
    }
    for (size_t stop = std::min(i + 8, end); i < stop; ++i) {
      may = first[t[i]] & (i + 1 < end ? second[t[i + 1]] : static_cast<Mask>(~Mask{0}));
      if (may != 0) return i;
    }
  }
  return std::string_view::npos;
}

struct Compiled {
  std::unique_ptr<RE2::Set> set;
  // The rows of credentials known by their own shape, anchored at a text's
  // start: which of them a whole token may be.
  std::unique_ptr<RE2::Set> shapes;
  std::vector<std::unique_ptr<RE2>> rows;
  // Per row, its pattern with the shared classes cut to ASCII. On a match
  // of ASCII bytes alone it takes the groups the row takes (what it leaves
  // out matches no ASCII byte), and finds them in a fraction of the time:
  // each class beyond ASCII is hundreds of byte ranges, which the engine
  // that finds groups tries at every byte.
  std::vector<std::unique_ptr<RE2>> ascii_rows;
  std::vector<bool> value_is_match;
  std::vector<std::unique_ptr<RE2>> allow;
  std::vector<Groups> groups;
  std::vector<int> keyword_slot;                 // -1: the row needs no keywords
  std::vector<std::vector<std::string>> slot_words;
  // Per slot, the finder of its keywords: where they may start (case
  // folded, a superset of what keywords_in takes); rows that list the same
  // keywords share one.
  std::vector<size_t> slot_finder;
  std::vector<WordStarts> finders;
  std::vector<std::string> finder_keywords;  // each finder's words, sorted
  std::vector<size_t> finder_slot;           // a slot whose words each finder has
  // Per row, what its pattern says of every match (keyword rows only).
  std::vector<PatternFacts> facts;
  std::vector<int> shape_rows;
  int key_id_row = -1, aws_secret_row = -1;
};

RE2::Options options() {
  RE2::Options o;
  o.set_log_errors(false);
  // A credential stands within one line: a row's match never crosses one.
  o.set_never_nl(true);
  o.set_max_mem(32 << 20);
  return o;
}

// The row's part of the set pass: one of its keywords, or its pattern.
std::string set_pattern(const Detector& d, const std::string& pattern) {
  if (d.keywords.empty()) return pattern;
  std::string out = "(?i:";
  bool first = true;
  for (size_t from = 0; from < d.keywords.size();) {
    size_t blank = d.keywords.find(' ', from);
    if (blank == std::string_view::npos) blank = d.keywords.size();
    std::string_view word = d.keywords.substr(from, blank - from);
    if (word.starts_with('^')) word.remove_prefix(1);
    if (!word.empty()) {
      if (!first) out += '|';
      out += RE2::QuoteMeta(re2::StringPiece(word.data(), word.size()));
      first = false;
    }
    from = blank + 1;
  }
  return out + ")";
}

const Compiled& compiled() {
  static const Compiled c = [] {
    Compiled c;
    RE2::Options o = options();
    c.set = std::make_unique<RE2::Set>(o, RE2::UNANCHORED);
    c.shapes = std::make_unique<RE2::Set>(o, RE2::ANCHOR_START);
    std::span<const Detector> table = detector_table();
    for (size_t r = 0; r < table.size(); ++r) {
      const Detector& d = table[r];
      std::string pattern = "(?m)" + expand(d.pattern, false);
      // A row RE2 refuses keeps its place in the set, never matching
      // (detector_problems names it).
      if (c.set->Add(set_pattern(d, pattern), nullptr) < 0)
        c.set->Add("[^\\x00-\\x{10FFFF}]", nullptr);
      c.rows.push_back(std::make_unique<RE2>(pattern, o));
      c.ascii_rows.push_back(std::make_unique<RE2>("(?m)" + expand(d.pattern, true), o));
      c.value_is_match.push_back(value_is_match(d.pattern));
      c.allow.push_back(d.allow.empty() ? nullptr : std::make_unique<RE2>(d.allow, o));
      Groups g;
      const std::map<std::string, int>& named = c.rows.back()->NamedCapturingGroups();
      auto index = [&](const char* n) {
        auto it = named.find(n);
        return it == named.end() ? -1 : it->second;
      };
      g.value = index("value");
      g.name = index("name");
      g.sep = index("sep");
      g.open = index("open");
      g.user = index("user");
      g.count = 1 + std::max({g.value, g.name, g.sep, g.open, g.user});
      c.groups.push_back(g);
      int slot = -1;
      if (!d.keywords.empty()) {
        slot = static_cast<int>(c.slot_words.size());
        std::vector<std::string> words;
        for (size_t from = 0; from < d.keywords.size();) {
          size_t blank = d.keywords.find(' ', from);
          if (blank == std::string_view::npos) blank = d.keywords.size();
          if (blank > from) words.emplace_back(d.keywords.substr(from, blank - from));
          from = blank + 1;
        }
        std::vector<std::string> bare;
        for (const std::string& w : words) bare.push_back(w.starts_with('^') ? w.substr(1) : w);
        c.facts.push_back(pattern_facts(pattern, bare));
        c.slot_words.push_back(std::move(words));
        std::vector<std::string> sorted = c.slot_words.back();
        std::sort(sorted.begin(), sorted.end());
        std::string key;
        for (const std::string& w : sorted) key += w + " ";
        auto same = std::find(c.finder_keywords.begin(), c.finder_keywords.end(), key);
        if (same == c.finder_keywords.end()) {
          c.finder_keywords.push_back(key);
          c.finders.push_back(word_starts(c.slot_words.back()));
          c.finder_slot.push_back(static_cast<size_t>(slot));
          same = c.finder_keywords.end() - 1;
        }
        c.slot_finder.push_back(static_cast<size_t>(same - c.finder_keywords.begin()));
      } else {
        c.facts.emplace_back();
      }
      c.keyword_slot.push_back(slot);
      if (d.judge == Judge::KEY_ID) c.key_id_row = static_cast<int>(r);
      if (d.judge == Judge::AWS_SECRET) c.aws_secret_row = static_cast<int>(r);
      if (is_shape_judge(d.judge)) {
        c.shape_rows.push_back(static_cast<int>(r));
        if (c.shapes->Add(pattern, nullptr) < 0) c.shapes->Add("[^\\x00-\\x{10FFFF}]", nullptr);
      }
    }
    c.set->Compile();
    c.shapes->Compile();
    return c;
  }();
  return c;
}

// ---------------------------------------------------------------- helpers

constexpr std::string_view kEllipsis = "\u2026";
// The least of a vendor's token after its prefix that is taken for one cut
// short right before "…" (a shortened title).
constexpr size_t kShortestCutBody = 8;
// A value found by its context longer than this is no credential (a pasted
// blob after "token="), and is not judged.
constexpr size_t kLongestValue = 4096;

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_b64(char c) { return is_alnum(c) || c == '+' || c == '/' || c == '='; }
bool is_b64url_eq(char c) { return is_alnum(c) || c == '-' || c == '_' || c == '='; }
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ------------------------------------------------------------------ names

// Secret-sounding names (a name holds one, "-", "." and blanks read as "_"),
// and the last words that make a name about a secret rather than one
// (PASSWORD_FILE, token_type, API_KEY_HEADER, SECRET_NAME).
constexpr std::array<std::string_view, 15> kSecretNames = {
    "SECRET",      "PASSWORD",       "PASSWD",      "TOKEN",           "API_KEY",
    "APIKEY",      "ACCESS_KEY",     "PRIVATE_KEY", "CLIENT_SECRET",   "AUTH_TOKEN",
    "CREDENTIAL",  "SESSION_KEY",    "ENCRYPTION_KEY", "SIGNING_KEY",  "SUBSCRIPTION_KEY",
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
// Tokens that only page through a listing (page_token, nextToken, a cursor).
constexpr std::array<std::string_view, 6> kPagingWords = {
    "PAGE_TOKEN", "PAGETOKEN", "NEXT_TOKEN", "NEXTTOKEN", "CONTINUATION", "SYNC_TOKEN"};

std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += (c == '-' || c == '.' || c == ' ') ? '_' : upper(c);
  return out;
}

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

enum class NameKind : uint8_t { NONE, SECRET, PASSWORD };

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

// "private-keys.c", "sltoken.c", "secrets.yaml": a file named before a
// colon, as change logs write it, not a field. A last part that is itself a
// secret's word (db.pass, ldap.pwd, app.token) is a dotted key.
bool is_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 4 ||
      name.size() - dot - 1 == 0)
    return false;
  std::string_view ext = name.substr(dot + 1);
  for (char c : ext)
    if (!(c >= 'a' && c <= 'z')) return false;
  return ext != "pass" && ext != "pwd" && ext != "key" && ext != "auth";
}

// ----------------------------------------------------------------- judges

struct Candidate {
  size_t trigger = 0;  // where the match begins: what it takes is judged from there
  size_t row = 0;
  std::string_view rule;
  size_t at = 0, end = 0;
  std::string_view kind;
  bool by_shape = false;
  bool hunted = false;
};

// A row's match, as its judge reads it.
struct Match {
  std::string_view line;
  size_t start = 0, end = 0;  // the whole match
  size_t at = 0, value_end = 0;
  std::string_view name, sep, open, user;
  bool aws_near = false;
};

size_t offset(std::string_view line, std::string_view part) {
  return static_cast<size_t>(part.data() - line.data());
}

bool mixed_case(std::string_view body) {
  bool up = false, low = false;
  for (char c : body) {
    up = up || (c >= 'A' && c <= 'Z');
    low = low || (c >= 'a' && c <= 'z');
  }
  return up && low;
}

// An AWS secret access key: 40 characters of Base64, letters of both cases
// and a digit or "+" or "/" (so a hex SHA-1 never matches).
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
  return up && low && other;
}

// Docker's config.json "auth": Base64 of "user:password".
bool is_basic_pair(std::string_view b64) {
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

// The value without the sentence punctuation and closing emphasis after it.
size_t trimmed_end(std::string_view line, size_t from, size_t end) {
  while (end > from && std::string_view(".,:?*~_").find(line[end - 1]) != std::string_view::npos)
    --end;
  return end;
}

// The last ASCII quote among what opened a value.
char opening_quote(std::string_view open) {
  char quote = 0;
  for (char c : open)
    if (c == '"' || c == '\'' || c == '`') quote = c;
  return quote;
}

// Takes [at, end) as a credential of its own kind when it has one.
void take(Candidate& c, std::string_view line, size_t at, size_t end) {
  std::string_view value = line.substr(at, end - at);
  std::optional<std::string_view> kind = shape_kind(value);
  c.at = at;
  c.end = end;
  c.kind = kind.value_or(kCredential);
  c.by_shape = kind.has_value();
}

// A value found by its context: taken when it is a credential there.
bool value_in_context(Candidate& c, const Match& m, Context context) {
  size_t end = trimmed_end(m.line, m.at, m.value_end);
  std::string_view value = m.line.substr(m.at, end - m.at);
  // A function being called: code computing the secret (secret = OPENSSL_zalloc(len)).
  bool calls = end < m.line.size() && m.line[end] == '(';
  if (value.size() > kLongestValue || calls || !is_credential_value(context, value)) return false;
  take(c, m.line, m.at, end);
  return true;
}

// PASSWORD='correct horse battery staple': a passphrase quoted whole, words
// of letters one blank apart (not code built around a quote).
bool passphrase(Candidate& c, const Match& m, char quote) {
  constexpr size_t kLongest = 128;
  size_t limit = std::min(m.line.size(), m.at + kLongest);
  size_t close = m.at;
  while (close < limit && m.line[close] != quote) ++close;
  if (close >= limit) return false;
  std::string_view words = m.line.substr(m.at, close - m.at);
  size_t blanks = 0;
  for (size_t k = 0; k < words.size(); ++k) {
    char ch = words[k];
    if (ch == ' ' && k > 0 && words[k - 1] != ' ' && k + 1 < words.size())
      ++blanks;
    else if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')))
      return false;
  }
  if (words.size() < 16 || blanks < 2 || is_stand_in(words)) return false;
  c.at = m.at;
  c.end = close;
  c.kind = kCredential;
  c.by_shape = false;
  return true;
}

bool judge_token(const Detector& d, const Match& m, Candidate& c) {
  std::string_view line = m.line;
  size_t at = m.at, end = m.value_end;
  // The match may begin before the token (a bot token's "bot" in the API's addresses).
  if (!at_token_boundary(line, m.start)) return false;
  // _emphasis_ around a token whose alphabet holds "_": the closing marks
  // are not the token's.
  if (at > 0 && line[at - 1] == '_') {
    size_t marks = at > 1 && line[at - 2] == '_' ? 2 : 1;
    while (marks-- > 0 && end > at + d.prefix && line[end - 1] == '_') --end;
  }
  size_t body_at = at + d.prefix;
  if (d.prefix == 0) {
    size_t colon = line.substr(at, end - at).rfind(':');
    body_at = colon == std::string_view::npos ? at : at + colon + 1;
  }
  std::string_view body = line.substr(body_at, end - body_at);
  // A title or a summary cut short ends in "…"; the token it cut through is
  // shorter than its kind's, but what is left of it is still most of a secret.
  bool cut = end - at < d.min_length && line.substr(end).starts_with(kEllipsis) &&
             body.size() >= kShortestCutBody;
  if (end - at < d.min_length && !cut) return false;
  if (d.judge == Judge::TOKEN_RANDOM) {
    size_t judged = cut ? kShortestCutBody : d.min_length - (body_at - at);
    if (!looks_random(body, judged)) return false;
  }
  if (d.judge == Judge::TOKEN_MIXED && !mixed_case(body)) return false;
  c.at = at;
  c.end = end;
  c.kind = d.kind;
  c.by_shape = true;
  return true;
}

bool judge_key_id(const Detector& d, const Match& m, Candidate& c) {
  size_t at = m.at, end = m.value_end;
  if (!at_token_boundary(m.line, at)) return false;
  bool whole = end - at == 20 && at_token_boundary(m.line, end);
  bool cut = end - at < 20 && end - at >= 4 + kShortestCutBody &&
             m.line.substr(end).starts_with(kEllipsis);
  if (!whole && !cut) return false;
  c.at = at;
  c.end = end;
  c.kind = d.kind;
  c.by_shape = true;
  return true;
}

// Whether an "_" that opens emphasis stands before `at` in the same word
// (_token=…_, _redirect=…&token=…_): an "_" right after the credential
// then closes it rather than belonging to it.
bool in_emphasis(std::string_view line, size_t at) {
  constexpr size_t kLookBack = 512;
  size_t stop = at > kLookBack ? at - kLookBack : 0;
  for (size_t i = at; i > stop; --i) {
    char c = line[i - 1];
    if (c == ' ' || c == '\t') return false;
    if (c == '_' && (i == 1 || line[i - 2] == ' ' || line[i - 2] == '\t' || line[i - 2] == '(' ||
                     line[i - 2] == '['))
      return true;
  }
  return false;
}

// A JSON Web Token: the first two parts at least 8 long. A "+" or "/" next
// to it makes it plain Base64, and a fourth part another thing.
bool judge_jwt(const Detector& d, const Match& m, Candidate& c) {
  std::string_view line = m.line;
  size_t at = m.at;
  bool underscore = false;
  if (at > 0) {
    char p = line[at - 1];
    if (p == '+' || p == '/' || p == '.' || !at_token_boundary(line, at)) return false;
    underscore = p == '_';
  }
  underscore = underscore || in_emphasis(line, at);
  size_t e1 = line.find('.', at);
  size_t e2 = line.find('.', e1 + 1);
  size_t e3 = m.value_end;
  if (e1 - at < 8 || e2 - e1 - 1 < 8) return false;
  if (underscore)
    for (size_t k = 0; k < 2 && e3 > e2 + 1 && line[e3 - 1] == '_'; ++k) --e3;
  if (e3 == e2 + 1) return false;
  if (e3 < line.size()) {
    char a = line[e3];
    if (a == '+' || a == '/') return false;
    if (a == '.' && e3 + 1 < line.size() && is_b64url_eq(line[e3 + 1])) return false;
  }
  c.at = at;
  c.end = e3;
  c.kind = d.kind;
  c.by_shape = true;
  return true;
}

bool judge_named(const Match& m, Candidate& c) {
  char sep = m.sep.empty() ? 0 : m.sep.front();
  if (m.sep == "\uFF1A") sep = ':';
  if (m.sep == "\uFF1D") sep = '=';
  // scheme://…: a web address, read by its own rows.
  if (sep == ':' && m.sep.size() == 1 && m.open.empty() &&
      m.line.substr(m.at).starts_with("//"))
    return false;
  std::string_view name = m.name;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() > 64 || (sep == ':' && is_file_name(name))) return false;
  // Leading dashes make a flag; "_" and "." before a name are emphasis or a
  // member's owner.
  bool flag = name.starts_with('-');
  while (!name.empty() && (name.front() == '-' || name.front() == '_' || name.front() == '.'))
    name.remove_prefix(1);
  if (name.empty()) return false;
  NameKind kind = name_kind(folded(name));
  if (kind == NameKind::NONE) return false;
  Context context = kind == NameKind::SECRET ? Context::SECRET
                    : flag                   ? Context::FLAG
                                             : Context::PASSWORD;
  if (value_in_context(c, m, context)) return true;
  char quote = opening_quote(m.open);
  if (context == Context::PASSWORD && sep == '=' && quote && quote != '`')
    return passphrase(c, m, quote);
  return false;
}

// he%2F%2Fo: a password with characters a web address cannot hold as they
// are, percent-encoded by whoever wrote it in: a real password, not a
// placeholder (unless what it decodes to is one).
bool escaped_password(std::string_view password) {
  std::string decoded;
  bool escaped = false;
  size_t alnum = 0;
  for (size_t i = 0; i < password.size(); ++i) {
    char c = password[i];
    int hi = i + 2 < password.size() ? hex_digit(password[i + 1]) : -1;
    int lo = hi >= 0 ? hex_digit(password[i + 2]) : -1;
    if (c == '%' && hi >= 0 && lo >= 0) {
      char d = static_cast<char>(hi * 16 + lo);
      escaped = escaped || !is_alnum(d);
      decoded += d;
      i += 2;
      continue;
    }
    alnum += is_alnum(c);
    decoded += c;
  }
  return escaped && alnum >= 3 && !is_stand_in(decoded);
}

bool judge_url_password(const Match& m, Candidate& c) {
  std::string_view password = m.line.substr(m.at, m.value_end - m.at);
  if (std::optional<std::string_view> kind = shape_kind(password)) {
    c.at = m.at;
    c.end = m.value_end;
    c.kind = *kind;
    c.by_shape = true;
    return true;
  }
  if (password == m.user) return false;
  if (!is_credential_value(Context::URL, password) && !escaped_password(password)) return false;
  c.at = m.at;
  c.end = m.value_end;
  c.kind = kCredential;
  return true;
}

bool judge(const Detector& d, const Match& m, Candidate& c) {
  std::string_view value = m.line.substr(m.at, m.value_end - m.at);
  switch (d.judge) {
    case Judge::TOKEN:
    case Judge::TOKEN_RANDOM:
    case Judge::TOKEN_MIXED:
      return judge_token(d, m, c);
    case Judge::KEY_ID:
      return judge_key_id(d, m, c);
    case Judge::JWT:
      return judge_jwt(d, m, c);
    case Judge::WEBHOOK: {
      if (m.start > 0 && (m.line[m.start - 1] == '.' || m.line[m.start - 1] == '-' ||
                          !at_token_boundary(m.line, m.start)))
        return false;
      size_t end = m.value_end;
      while (end > m.at && (m.line[end - 1] == '_' || m.line[end - 1] == '-')) --end;
      if (end - m.at < d.min_length) return false;
      c.at = m.at;
      c.end = end;
      c.kind = d.kind;
      c.by_shape = true;
      return true;
    }
    case Judge::SESSION:
      if ((m.at > 0 && is_b64(m.line[m.at - 1])) || value.size() < d.min_length) return false;
      c.at = m.at;
      c.end = m.value_end;
      c.kind = d.kind;
      c.by_shape = true;
      return true;
    case Judge::BASE64_KEY:
    case Judge::BASIC_PAIR:
      if (value.size() < d.min_length) return false;
      if (d.judge == Judge::BASIC_PAIR && !is_basic_pair(value)) return false;
      c.at = m.at;
      c.end = m.value_end;
      c.kind = d.kind;
      c.by_shape = true;
      return true;
    case Judge::AWS_SECRET:
      if (!m.aws_near || (m.at > 0 && is_b64(m.line[m.at - 1])) || !is_aws_secret_key(value))
        return false;
      c.at = m.at;
      c.end = m.value_end;
      c.kind = d.kind;
      c.hunted = true;
      return true;
    case Judge::NAMED:
      return judge_named(m, c);
    case Judge::HEADER:
      return value_in_context(c, m, Context::SECRET);
    case Judge::URL_USER: {
      std::optional<std::string_view> kind = shape_kind(value);
      if (!kind) return false;
      c.at = m.at;
      c.end = m.value_end;
      c.kind = *kind;
      c.by_shape = true;
      return true;
    }
    case Judge::URL_PASSWORD:
      return judge_url_password(m, c);
    case Judge::GLUED: {
      if (value.starts_with('-') || !is_glued_password(value)) return false;
      c.at = m.at;
      c.end = m.value_end;
      c.kind = kCredential;
      return true;
    }
    case Judge::FLAG:
      if (value.starts_with('-')) return false;
      if (!m.name.empty() && name_kind(folded(m.name)) != NameKind::PASSWORD) return false;
      return value_in_context(c, m, Context::FLAG);
    case Judge::PASSWORD:
      if (!m.user.empty() && value == m.user) return false;
      return value_in_context(c, m, Context::PASSWORD);
  }
  return false;
}

// ------------------------------------------------------------ the scanner

// Whether one of the keywords stands in the line: anywhere, or where a word
// starts for one written with "^" (aws, not laws).
// Whether one of the words stands at line[i] (lower case taken as upper; a
// word written with "^" only where no letter stands before it).
bool keyword_at(std::string_view line, size_t i, const std::vector<std::string>& words) {
  for (const std::string& written : words) {
    bool word_start = written.starts_with('^');
    std::string_view w = std::string_view(written).substr(word_start ? 1 : 0);
    if (w.empty() || i + w.size() > line.size()) continue;
    bool same = true;
    for (size_t k = 0; k < w.size() && same; ++k) same = lower(line[i + k]) == w[k];
    if (!same) continue;
    if (!word_start || i == 0 ||
        !((line[i - 1] >= 'a' && line[i - 1] <= 'z') || (line[i - 1] >= 'A' && line[i - 1] <= 'Z')))
      return true;
  }
  return false;
}

bool keywords_in(std::string_view line, const std::vector<std::string>& words) {
  for (size_t i = 0; i < line.size(); ++i)
    if (keyword_at(line, i, words)) return true;
  return false;
}

bool is_key_id_at(std::string_view text, size_t i) {
  if (text.size() - i < 20) return false;
  std::string_view prefix = text.substr(i, 4);
  if (prefix != "AKIA" && prefix != "ASIA") return false;
  for (size_t k = i + 4; k < i + 20; ++k)
    if (!((text[k] >= 'A' && text[k] <= 'Z') || (text[k] >= '0' && text[k] <= '9'))) return false;
  return is_whole_token(text, i, 20);
}

}  // namespace

// A line a rendering puts between what was said, saying nothing of its
// own: a blank line, a heading ("## assistant"), a speaker's label
// ("Assistant:", "**Returned:**"), a code fence, the tagged rendering's tags
// alone ("</turn>", "<turn from=\"assistant\">"). How far an AWS key id
// reaches is counted in the other lines, so that it is the same in every
// rendering of a conversation.
bool is_frame_line(std::string_view line) {
  constexpr size_t kLongestLabel = 40;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  if (line.empty()) return true;
  if (line.size() > kLongestLabel + 8) return false;
  auto words = [](std::string_view s) {
    if (s.empty() || s.size() > kLongestLabel) return false;
    for (char c : s)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
            c == '-' || c == '_' || c == '(' || c == ')'))
        return false;
    return true;
  };
  if (line.starts_with("```") || line.starts_with("~~~")) return words(line.substr(3)) || line.size() == 3;
  if (line.front() == '#') {
    while (!line.empty() && line.front() == '#') line.remove_prefix(1);
    return !line.empty() && line.front() == ' ' && words(line.substr(1));
  }
  std::string_view label = line;
  if (label.starts_with("**") && label.ends_with("**") && label.size() > 4)
    label = label.substr(2, label.size() - 4);
  if (label.size() > 1 && label.back() == ':' && words(label.substr(0, label.size() - 1)))
    return true;
  // Tags alone: "<" name, attributes in quotes, ">" and nothing else.
  if (line.front() != '<' || line.back() != '>') return false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != '<') return false;
    size_t close = line.find('>', i);
    size_t quote = line.find('"', i);
    if (quote < close) {
      quote = line.find('"', quote + 1);
      if (quote == std::string_view::npos) return false;
      close = line.find('>', quote);
    }
    if (close == std::string_view::npos) return false;
    std::string_view name = line.substr(i + 1, close - i - 1);
    if (name.starts_with('/')) name.remove_prefix(1);
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    i = close + 1;
  }
  return true;
}

namespace {

// The lines an AWS key id may stand in to name the secret key of line l:
// l itself and the three lines before it that are not frame lines
// (looking at most this many lines back).
constexpr size_t kKeyIdReach = 3;
constexpr size_t kKeyIdLookBack = 16;

// What the rows need to know of the lines around a match, found once per
// line and row as matches ask for it.
class LineFacts {
 public:
  explicit LineFacts(const TextLines& lines)
      : lines_(lines),
        keywords_(compiled().slot_words.size()),
        keyword_lines_(compiled().finders.size()) {}

  std::string_view line(size_t l) const { return lines_.line(l); }

  bool keywords(size_t slot, size_t l) {
    const std::optional<std::vector<size_t>>& found = keyword_lines_[compiled().slot_finder[slot]];
    if (found) return std::binary_search(found->begin(), found->end(), l);
    std::vector<int8_t>& memo = keywords_[slot];
    if (memo.empty()) memo.assign(lines_.size(), -1);
    if (memo[l] < 0) memo[l] = keywords_in(line(l), compiled().slot_words[slot]) ? 1 : 0;
    return memo[l] == 1;
  }

  bool key_id(size_t l) {
    if (key_ids_.empty()) key_ids_.assign(lines_.size(), -1);
    if (key_ids_[l] < 0) key_ids_[l] = has_aws_key_id(line(l)) ? 1 : 0;
    return key_ids_[l] == 1;
  }

  bool frame(size_t l) {
    if (frames_.empty()) frames_.assign(lines_.size(), -1);
    if (frames_[l] < 0) frames_[l] = is_frame_line(line(l)) ? 1 : 0;
    return frames_[l] == 1;
  }

  // The lines that hold a slot's keywords, in order, as find_keyword_lines
  // lists them, by finder (the same keywords give the same lines).
  const std::vector<size_t>& keyword_lines(size_t slot);
  // Finds them at once for the rows' slots, in one read of the text.
  void find_keyword_lines_of(std::span<const int> rows);

 private:
  const TextLines& lines_;
  std::vector<std::vector<int8_t>> keywords_;
  std::vector<std::optional<std::vector<size_t>>> keyword_lines_;
  std::vector<int8_t> key_ids_;
  std::vector<int8_t> frames_;
};

// Whether a row's keywords stand near line l (for an AWS secret key, an
// access key id in the line or the three before it counts too).
bool keywords_near(const Detector& d, int slot, size_t l, LineFacts& facts) {
  size_t first = l >= d.near ? l - d.near : 0;
  for (size_t k = first; k <= l; ++k)
    if (facts.keywords(static_cast<size_t>(slot), k)) return true;
  if (d.judge == Judge::AWS_SECRET) {
    if (facts.key_id(l)) return true;
    size_t counted = 0;
    for (size_t k = l; k > 0 && l - k < kKeyIdLookBack && counted < kKeyIdReach;) {
      --k;
      if (facts.frame(k)) continue;
      ++counted;
      if (facts.key_id(k)) return true;
    }
  }
  return false;
}

// The first place in [from, end) where one of the words of `starts` may
// start, or npos.
size_t next_start(std::string_view text, size_t from, size_t end, const WordStarts& starts) {
  uint64_t may = 0;
  return next_may(text, from, end, starts.first, starts.second, may);
}

// The lines that hold each finder's keywords (keywords_in), in order: the
// text is read once for where any of their words may start, and each such
// place is checked for the finders whose words may start there (a line is
// taken at its first keyword).
std::vector<std::vector<size_t>> find_keyword_lines(std::string_view text, const TextLines& lines,
                                                    std::span<const size_t> finders) {
  const Compiled& c = compiled();
  std::vector<std::vector<size_t>> out(finders.size());
  // Finders are read side by side, in batches of at most kMostWords words:
  // a bit a word, and for each finder the bits of its words.
  for (size_t from = 0; from < finders.size();) {
    WordStarts starts;
    std::vector<std::string_view> words;
    std::vector<uint64_t> finder_bits;
    size_t upto = from;
    for (; upto < finders.size(); ++upto) {
      const std::vector<std::string>& its = c.slot_words[c.finder_slot[finders[upto]]];
      std::vector<std::string_view> more;
      for (const std::string& w : its)
        if (std::find(words.begin(), words.end(), bare_word(w)) == words.end() &&
            std::find(more.begin(), more.end(), bare_word(w)) == more.end())
          more.push_back(bare_word(w));
      if (upto > from && words.size() + more.size() > kMostWords) break;
      words.insert(words.end(), more.begin(), more.end());
      uint64_t bits = 0;
      for (const std::string& w : its) {
        bits |= word_bit(static_cast<size_t>(std::find(words.begin(), words.end(), bare_word(w)) - words.begin()));
      }
      finder_bits.push_back(bits);
    }
    for (size_t k = 0; k < words.size(); ++k) add_word(starts, words[k], word_bit(k), false);
    size_t count = upto - from;
    std::vector<size_t> taken(count, std::string_view::npos);  // the line each finder last took
    size_t l = 0, taken_here = 0;
    uint64_t may = 0;
    for (size_t i = 0;
         (i = next_may(text, i, text.size(), starts.first, starts.second, may)) != std::string_view::npos;
         ++i) {
      if (lines.at(l) > i || lines.next(l) <= i) taken_here = 0;
      while (l + 1 < lines.size() && lines.at(l + 1) <= i) ++l;
      for (size_t k = 0; k < count; ++k) {
        if ((may & finder_bits[k]) == 0 || taken[k] == l) continue;
        const std::vector<std::string>& its = c.slot_words[c.finder_slot[finders[from + k]]];
        if (keyword_at(lines.line(l), i - lines.at(l), its)) {
          out[from + k].push_back(l);
          taken[k] = l;
          ++taken_here;
        }
      }
      // Every finder has the line: on to the next one.
      if (taken_here == count) i = lines.next(l) - 1;
    }
    from = upto;
  }
  return out;
}

void LineFacts::find_keyword_lines_of(std::span<const int> rows) {
  const Compiled& c = compiled();
  std::span<const Detector> table = detector_table();
  std::vector<size_t> wanted;
  for (int r : rows) {
    int slot = c.keyword_slot[static_cast<size_t>(r)];
    if (slot < 0 || table[static_cast<size_t>(r)].judge == Judge::AWS_SECRET) continue;
    size_t f = c.slot_finder[static_cast<size_t>(slot)];
    if (!keyword_lines_[f] && std::find(wanted.begin(), wanted.end(), f) == wanted.end())
      wanted.push_back(f);
  }
  if (wanted.empty()) return;
  std::vector<std::vector<size_t>> found = find_keyword_lines(lines_.text(), lines_, wanted);
  for (size_t k = 0; k < wanted.size(); ++k) keyword_lines_[wanted[k]] = std::move(found[k]);
}

const std::vector<size_t>& LineFacts::keyword_lines(size_t slot) {
  size_t finder = compiled().slot_finder[slot];
  std::optional<std::vector<size_t>>& found = keyword_lines_[finder];
  if (!found) found = std::move(find_keyword_lines(lines_.text(), lines_, std::span(&finder, 1))[0]);
  return *found;
}

// A stretch of the text a row is run over, [from, to): whole lines with
// their line ends, or the parts of a long line a match may lie in. Anchored:
// a match can only start at `from`, the line's start.
struct Stretch {
  size_t from = 0, to = 0;
  bool anchored = false;
};

// A line at least this long is read by a row only where its pattern lets
// a match lie (line_parts); a shorter one is read whole, beside its
// neighbours.
constexpr size_t kLongLine = 4096;

// The ASCII letter (or other byte) a character of the text stands for as
// RE2 reads a word with case folded, and its length: a letter in either
// case, the Kelvin sign for "k" and the long s for "s" (the only
// characters outside ASCII whose case folding joins an ASCII letter).
int folded_at(std::string_view text, size_t j, size_t end, size_t& n) {
  unsigned char b = static_cast<unsigned char>(text[j]);
  n = 1;
  if (b < 0x80) return static_cast<unsigned char>(lower(text[j]));
  if (b == 0xE2 && j + 2 < end && text[j + 1] == '\x84' && text[j + 2] == '\xAA') {
    n = 3;
    return 'k';
  }
  if (b == 0xC5 && j + 1 < end && text[j + 1] == '\xBF') {
    n = 2;
    return 's';
  }
  return -1;
}

// The first place in [from, end) where one of the words may stand, case
// folded as RE2 folds it (a "^" before a word is not heeded: every place
// the word stands is one), or npos.
size_t next_word(std::string_view text, size_t from, size_t end, const std::vector<std::string>& words,
                 const WordStarts& starts) {
  for (size_t i = from; (i = next_start(text, i, end, starts)) != std::string_view::npos; ++i) {
    for (const std::string& written : words) {
      std::string_view w = std::string_view(written).substr(written.starts_with('^') ? 1 : 0);
      if (w.empty()) continue;
      size_t j = i, k = 0;
      for (; k < w.size() && j < end; ++k) {
        size_t n = 1;
        if (folded_at(text, j, end, n) != static_cast<unsigned char>(w[k])) break;
        j += n;
      }
      if (k == w.size()) return i;
    }
  }
  return std::string_view::npos;
}

// The parts of the long line [at, next) a match of the row may lie in, in
// order, added to `out`. Each part is sound by what the row's pattern says
// of every match (pattern_facts.h): none where the line lacks a byte every
// match holds; only the line's start for a pattern that starts at "^"; and
// for a pattern whose every match holds one of its keywords, around each
// place a keyword stands, as far as the bytes a match may hold after its
// first reach on either side (one more on the left: the match's first
// byte may be any). RE2 given such a part finds what it finds in the whole
// line there, for no match of the row crosses a part's ends.
void line_parts(std::string_view text, size_t at, size_t next, const PatternFacts& f,
                const std::vector<std::string>& words, const WordStarts& starts,
                std::vector<Stretch>& out) {
  for (char c : f.needed)
    if (std::string_view(text.data() + at, next - at).find(c) == std::string_view::npos) return;
  if (f.at_line_start) {
    out.push_back(Stretch{at, next, true});
    return;
  }
  if (!f.holds_word) {
    out.push_back(Stretch{at, next, false});
    return;
  }
  auto later = [&](size_t i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    return b >= 0x80 || f.later.test(b);
  };
  size_t first_part = out.size();
  for (size_t p = at; p < next;) {
    size_t x = next_word(text, p, next, words, starts);
    if (x == std::string_view::npos) break;
    size_t left = x, right = x + 1;
    if (later(x)) {
      while (left > at && later(left - 1)) --left;
      if (left > at) --left;
    }
    while (right < next && later(right)) ++right;
    if (out.size() > first_part && left <= out.back().to)
      out.back().to = right;
    else
      out.push_back(Stretch{left, right, false});
    p = right;
  }
}

// The groups of row r's match [start, end) of the text, group 0 given.
bool match_groups(size_t r, std::string_view text, size_t start, size_t end,
                  re2::StringPiece* groups) {
  const Compiled& c = compiled();
  const Groups& g = c.groups[r];
  if (g.count <= 1) return true;
  if (c.value_is_match[r]) {
    groups[g.value] = groups[0];
    return true;
  }
  bool ascii = std::all_of(text.begin() + static_cast<ptrdiff_t>(start),
                           text.begin() + static_cast<ptrdiff_t>(end),
                           [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  const RE2& ascii_re = *c.ascii_rows[r];
  if (ascii && ascii_re.ok() &&
      ascii_re.Match(text, start, end, RE2::ANCHOR_BOTH, groups, g.count))
    return true;
  return c.rows[r]->Match(text, start, end, RE2::ANCHOR_BOTH, groups, g.count);
}

// Runs the rows over the text; a match on a line `skip` marks is not taken.
// A row whose keywords must stand on its match's line or the few before
// it is run only over those lines: one word such as "pwd" in a long text
// would otherwise have each such row read all of it; and over a long line,
// only over the parts of it a match may lie in. (RE2 is given the
// whole text around each stretch, so each match there is the one a run
// over the whole text finds; no match crosses a line.)
void run_rows(std::string_view text, const TextLines& lines, const std::vector<bool>* skip,
              const std::vector<int>& rows, std::vector<Candidate>& out) {
  const Compiled& c = compiled();
  std::span<const Detector> table = detector_table();
  LineFacts facts(lines);
  facts.find_keyword_lines_of(rows);
  re2::StringPiece groups[8];
  std::vector<Stretch> stretches;
  for (int r : rows) {
    const Detector& d = table[static_cast<size_t>(r)];
    const Groups& g = c.groups[static_cast<size_t>(r)];
    if (g.value < 0 || !c.rows[static_cast<size_t>(r)]->ok()) continue;
    int slot = c.keyword_slot[static_cast<size_t>(r)];
    const RE2& re = *c.rows[static_cast<size_t>(r)];
    const RE2* allow = c.allow[static_cast<size_t>(r)].get();
    const PatternFacts& pf = c.facts[static_cast<size_t>(r)];
    stretches.clear();
    if (slot >= 0 && d.judge != Judge::AWS_SECRET && !lines.empty()) {
      size_t last = 0;
      bool joins = false;  // the last stretch ends with whole line `last`
      for (size_t k : facts.keyword_lines(static_cast<size_t>(slot))) {
        size_t first = k, upto = std::min(k + d.near, lines.size() - 1);
        if (d.near == 0 && pf.known && lines.next(k) - lines.at(k) >= kLongLine) {
          line_parts(text, lines.at(k), lines.next(k), pf, c.slot_words[static_cast<size_t>(slot)],
                     c.finders[c.slot_finder[static_cast<size_t>(slot)]], stretches);
          joins = false;
          last = k;
          continue;
        }
        if (joins && first <= last + 1)
          stretches.back().to = lines.next(upto);
        else
          stretches.push_back(Stretch{lines.at(first), lines.next(upto), false});
        joins = true;
        last = upto;
      }
    } else {
      stretches.push_back(Stretch{0, text.size(), false});
    }
    size_t pos = 0, l = 0;
    for (const Stretch& s : stretches) {
      pos = std::max(pos, s.from);
      while (pos <= s.to) {
        if (s.anchored && pos != s.from) break;
        // Where the match stands first, the groups only for a match kept:
        // the one costs a pass of the engine's fast automaton, the other
        // is most of a match's cost.
        if (!re.Match(text, pos, s.to, s.anchored ? RE2::ANCHOR_START : RE2::UNANCHORED, groups, 1))
          break;
        size_t start = offset(text, groups[0]);
        size_t end = start + groups[0].size();
        pos = end > pos ? end : pos + 1;
        while (l + 1 < lines.size() && lines.at(l + 1) <= start) ++l;
        if (lines.empty() || end > lines.end(l) || (skip && (*skip)[l])) continue;
        if (slot >= 0 && !keywords_near(d, slot, l, facts)) continue;
        if (!match_groups(static_cast<size_t>(r), text, start, end, groups)) continue;
        size_t base = lines.at(l);
        Match m;
        m.line = facts.line(l);
        m.start = start - base;
        m.end = end - base;
        if (groups[g.value].data() == nullptr) {
          m.at = m.value_end = m.end;
        } else {
          m.at = offset(text, groups[g.value]) - base;
          m.value_end = m.at + groups[g.value].size();
        }
        auto part = [&](int i) {
          return i >= 0 && groups[i].data() ? std::string_view(groups[i].data(), groups[i].size())
                                            : std::string_view();
        };
        m.name = part(g.name);
        m.sep = part(g.sep);
        m.open = part(g.open);
        m.user = part(g.user);
        m.aws_near = true;
        Candidate cand;
        cand.trigger = start;
        cand.row = static_cast<size_t>(r);
        cand.rule = d.id;
        std::string_view value = m.line.substr(m.at, m.value_end - m.at);
        if (allow && RE2::FullMatch(value, *allow)) continue;
        if (!judge(d, m, cand) || cand.end <= cand.at) continue;
        if (d.entropy > 0 && entropy_bits(m.line.substr(cand.at, cand.end - cand.at)) < d.entropy)
          continue;
        cand.at += base;
        cand.end += base;
        out.push_back(cand);
      }
    }
  }
}

// The candidates that stand, as a scan from left to right takes them: the
// one whose match begins first (the row listed first on a tie), and then
// only what does not overlap what was taken.
std::vector<Found> settle(std::vector<Candidate>& candidates, std::string_view text) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.trigger != b.trigger ? a.trigger < b.trigger : a.row < b.row;
  });
  std::map<size_t, const Candidate*> taken;  // at -> candidate
  for (const Candidate& c : candidates) {
    auto next = taken.lower_bound(c.at);
    if (next != taken.end() && next->first < c.end) continue;
    if (next != taken.begin() && std::prev(next)->second->end > c.at) continue;
    taken.emplace(c.at, &c);
  }
  std::vector<Found> found;
  found.reserve(taken.size());
  for (const auto& [at, c] : taken) {
    std::string_view value = text.substr(c->at, c->end - c->at);
    found.push_back(Found{c->at, c->end - c->at, c->kind, c->by_shape,
                          c->by_shape || c->hunted || is_hunted(value), c->rule});
  }
  return found;
}

// A YAML block scalar's name line: `password: >-`, `  token: |` (a comment
// may follow). Returns how its value is judged (1 a secret's, 2 a
// password's), or 0.
uint8_t block_scalar_name(std::string_view line, size_t& indent) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  indent = i;
  if (i < line.size() && line[i] == '-') {
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    indent = i;
  }
  size_t name_from = i;
  while (i < line.size() &&
         (is_alnum(line[i]) || line[i] == '_' || line[i] == '-' || line[i] == '.'))
    ++i;
  std::string_view name = line.substr(name_from, i - name_from);
  if (name.empty() || i >= line.size() || line[i] != ':') return 0;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '|' && line[i] != '>')) return 0;
  ++i;
  while (i < line.size() && (line[i] == '-' || line[i] == '+' || (line[i] >= '1' && line[i] <= '9')))
    ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] != '#') return 0;
  NameKind kind = name_kind(folded(name));
  if (kind == NameKind::NONE) return 0;
  return kind == NameKind::SECRET ? 1 : 2;
}

// The multi-line rule for a YAML block scalar: the value of a secret's
// name is the first line after it that is indented more than the name
// (blank lines may come between).
void block_scalar_values(const TextLines& lines,
                         const std::vector<bool>* skip, std::vector<Candidate>& out) {
  uint8_t pending = 0;
  size_t indent = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (skip && (*skip)[l]) {
      pending = 0;
      continue;
    }
    std::string_view line = lines.line(l);
    if (pending) {
      size_t i = 0;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) continue;
      uint8_t context = pending;
      pending = 0;
      if (i > indent) {
        size_t end = line.size();
        while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
        std::string_view value = line.substr(i, end - i);
        if (value.size() <= kLongestValue &&
            is_credential_value(context == 1 ? Context::SECRET : Context::PASSWORD, value)) {
          std::optional<std::string_view> kind = shape_kind(value);
          out.push_back(Candidate{lines.at(l), 0, "yaml-block-value", lines.at(l) + i,
                                  lines.at(l) + end, kind.value_or(kCredential), kind.has_value(),
                                  false});
        }
        continue;
      }
    }
    pending = block_scalar_name(line, indent);
  }
}

}  // namespace

TextLines::TextLines(std::string_view text) : text_(text), wide_(text.size() > UINT32_MAX) {
  // Counted first: a text of many short lines would otherwise grow the list
  // through every doubling, each new block of memory fresh to the process.
  size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (wide_)
    wide_starts_.reserve(count);
  else
    starts_.reserve(count);
  for (size_t start = 0; start < text.size();) {
    if (wide_)
      wide_starts_.push_back(start);
    else
      starts_.push_back(static_cast<uint32_t>(start));
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

std::vector<Found> find_credentials(std::string_view text, const TextLines& lines,
                                    const std::vector<bool>* skip) {
  const Compiled& c = compiled();
  std::vector<int> rows;
  if (!text.empty()) {
    RE2::Set::ErrorInfo error{};
    if (!c.set->Match(text, &rows, &error) && error.kind != RE2::Set::kNoError) {
      rows.clear();
      for (size_t r = 0; r < c.rows.size(); ++r) rows.push_back(static_cast<int>(r));
    }
    // An AWS secret key is also known by an access key id near it.
    if (c.key_id_row >= 0 && c.aws_secret_row >= 0 &&
        std::find(rows.begin(), rows.end(), c.key_id_row) != rows.end())
      rows.push_back(c.aws_secret_row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  }
  std::vector<Candidate> candidates;
  // Room for a candidate a line (what texts of many credentials hold), so
  // that the list is not copied as it grows; memory not written to costs
  // nothing.
  if (!rows.empty()) candidates.reserve(std::min(lines.size(), text.size() / 8) + 8);
  run_rows(text, lines, skip, rows, candidates);
  block_scalar_values(lines, skip, candidates);
  return settle(candidates, text);
}

std::vector<Found> find_credentials(std::string_view text) {
  return find_credentials(text, TextLines(text), nullptr);
}

std::string detector_problems() {
  const Compiled& c = compiled();
  std::span<const Detector> table = detector_table();
  std::string out;
  for (size_t r = 0; r < table.size(); ++r) {
    if (!c.rows[r]->ok())
      out += std::string(table[r].id) + ": " + c.rows[r]->error() + "\n";
    else if (c.groups[r].value < 0)
      out += std::string(table[r].id) + ": no value group\n";
    else if (!c.ascii_rows[r]->ok())
      out += std::string(table[r].id) + " (ASCII): " + c.ascii_rows[r]->error() + "\n";
    if (!table[r].allow.empty() && !c.allow[r]->ok())
      out += std::string(table[r].id) + " allow: " + c.allow[r]->error() + "\n";
  }
  return out;
}

std::string_view last_said_lines(std::string_view text) {
  size_t from = text.size(), counted = 0;
  for (size_t looked = 0; from > 0 && looked < kKeyIdLookBack && counted < kKeyIdReach; ++looked) {
    size_t nl = text.rfind('\n', from - 1);
    size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    if (!is_frame_line(text.substr(start, from - start))) ++counted;
    from = nl == std::string_view::npos ? 0 : nl;
  }
  return text.substr(from);
}

bool reaches_next_lines(std::string_view last_lines) {
  if (has_aws_key_id(last_lines)) return true;
  const Compiled& c = compiled();
  std::span<const Detector> table = detector_table();
  for (size_t r = 0; r < table.size(); ++r) {
    int slot = c.keyword_slot[r];
    if (slot >= 0 && table[r].near > 1 && keywords_in(last_lines, c.slot_words[static_cast<size_t>(slot)]))
      return true;
  }
  return false;
}

bool has_aws_key_id(std::string_view text) {
  for (size_t i = text.find('A'); i != std::string_view::npos; i = text.find('A', i + 1))
    if (is_key_id_at(text, i)) return true;
  return false;
}

std::optional<std::string_view> shape_kind(std::string_view token) {
  // Nothing shorter has a shape: vendor tokens need 20 bytes, AWS key ids 20,
  // a JWT 8 + 1 + 8 + 1 + 1.
  if (token.size() < 19 || token.find('\n') != std::string_view::npos) return std::nullopt;
  const Compiled& c = compiled();
  std::vector<int> matched;
  RE2::Set::ErrorInfo error{};
  if (!c.shapes->Match(token, &matched, &error)) {
    if (error.kind == RE2::Set::kNoError) return std::nullopt;
    matched.clear();
    for (size_t k = 0; k < c.shape_rows.size(); ++k) matched.push_back(static_cast<int>(k));
  }
  std::vector<int> rows;
  for (int k : matched) rows.push_back(c.shape_rows[static_cast<size_t>(k)]);
  std::sort(rows.begin(), rows.end());
  std::vector<Candidate> candidates;
  run_rows(token, TextLines(token), nullptr, rows, candidates);
  for (const Found& f : settle(candidates, token))
    if (f.by_shape && f.at == 0 && f.size == token.size()) return f.kind;
  return std::nullopt;
}

std::string_view known_kind(std::string_view kind) {
  for (const Detector& d : detector_table())
    if (d.kind == kind) return d.kind;
  if (kind == kPrivateKey) return kPrivateKey;
  return kCredential;
}

}  // namespace vorn::credential
