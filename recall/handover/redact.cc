#include "recall/handover/redact.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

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
constexpr std::string_view pem_begin = "-----BEGIN";
constexpr std::string_view pem_end = "-----END";
constexpr std::string_view private_key_label = "PRIVATE KEY";
constexpr std::string_view kind_private_key = "private key";
constexpr std::string_view kind_credential = "credential";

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

// ASCII case-insensitive search; the needle is given in either case.
bool contains_ignoring_case(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return false;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i + needle.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && fold(s[i + k]) == fold(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool is_secret_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.find(' ') != std::string_view::npos) return false;
  for (std::string_view n : secret_names)
    if (contains_ignoring_case(name, n)) return true;
  return false;
}

bool is_secret_value(std::string_view value) {
  if (value.size() < 8) return false;
  for (std::string_view w : placeholder_words)
    if (contains_ignoring_case(value, w)) return false;
  for (char c : value)
    if (c != '*' && c != '.' && c != '<' && c != '>') return true;
  return false;
}

// Ordered by first appearance, so the note reads in the order of the text.
struct Counts {
  std::vector<std::pair<std::string_view, size_t>> items;
  void add(std::string_view kind) {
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

// NAME=value or name: value. Appends the line with its value replaced and
// returns true when it is a secret assignment.
bool redact_assignment(std::string_view line, std::string& out, Counts& counts) {
  size_t sep = line.find_first_of("=:");
  if (sep == std::string_view::npos) return false;
  std::string_view name = without_export(trim_ascii(line.substr(0, sep)));
  if (!is_secret_name(name)) return false;
  std::string_view rest = line.substr(sep);
  size_t v = 1;
  while (v < rest.size() && (rest[v] == '=' || rest[v] == ':')) ++v;
  std::string_view value = strip_wrapping(trim_ascii(rest.substr(v)));
  if (!is_secret_value(value)) return false;
  std::string_view kind = classify_secret_token(value).value_or(kind_credential);
  counts.add(kind);
  size_t at = rest.find(value);
  out.append(line.substr(0, sep));
  out.append(rest.substr(0, at));
  append_replacement(out, kind);
  out.append(rest.substr(at + value.size()));
  return true;
}

// Inside one blank-free token (a command-line flag, a query string, a
// `docker -e` pair, a cookie), NAME=value pieces leak past the whole-token
// test: judge each piece after "=" as an assignment of the name before it,
// and classify it as a token on its own. Values run to the next "&", ";" or
// "="; names start after the previous "&", "?" or ";" (leading dashes dropped).
bool redact_inside_token(std::string_view token, std::string& out, Counts& counts) {
  bool any = false;
  size_t copied = 0;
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
    while (!name.empty() && name.front() == '-') name.remove_prefix(1);
    size_t vstart = i + 1;
    while (vstart < token.size() && token[vstart] == '=') ++vstart;
    size_t vend = vstart;
    while (vend < token.size() && token[vend] != '&' && token[vend] != ';' && token[vend] != '=')
      ++vend;
    std::string_view raw = token.substr(vstart, vend - vstart);
    std::string_view value = strip_wrapping(raw);
    std::optional<std::string_view> kind = classify_secret_token(value);
    if (!kind && is_secret_name(name) && is_secret_value(value)) kind = kind_credential;
    if (kind) {
      size_t at = vstart + raw.find(value);
      out.append(token.substr(copied, at - copied));
      append_replacement(out, *kind);
      copied = at + value.size();
      counts.add(*kind);
      any = true;
    }
    name_start = vend;
    i = vend;
  }
  if (any) out.append(token.substr(copied));
  return any;
}

void redact_tokens(std::string_view line, std::string& out, Counts& counts) {
  size_t start = 0;
  while (true) {
    size_t blank = line.find(' ', start);
    std::string_view t = line.substr(
        start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    std::string_view s = strip_wrapping(t);
    std::optional<std::string_view> kind = s.empty() ? std::nullopt : classify_secret_token(s);
    if (kind) {
      append_replacing_all(out, t, s, *kind);
      counts.add(*kind);
    } else if (t.find('=') == std::string_view::npos || !redact_inside_token(t, out, counts)) {
      out.append(t);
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
  while (!text.empty() && wrapping_chars.find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && wrapping_chars.find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> classify_secret_token(std::string_view token) {
  // Nothing shorter can match: vendor tokens need 20 bytes, AWS key ids 20,
  // and a JWT 8 + 1 + 8 + 1 + 1. Most words of a text stop here.
  if (token.size() < 19) return std::nullopt;
  for (const VendorFormat& f : vendor_formats)
    if (token.starts_with(f.prefix) && token.size() >= f.min_length) return f.kind;
  if (is_aws_access_key(token)) return "aws access key";
  if (is_jwt(token)) return "jwt";
  return std::nullopt;
}

std::string redact_secrets(std::string_view text, bool markdown) {
  std::string out;
  out.reserve(text.size() + 64);
  Counts counts;
  bool in_private_key = false;
  bool key_runs_to_end = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;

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
  if (counts.items.empty()) return out;

  std::string listed;
  for (const auto& [kind, n] : counts.items) {
    if (!listed.empty()) listed += ", ";
    listed += std::to_string(n);
    listed += ' ';
    listed += kind;
    if (n != 1) listed += 's';
  }
  std::string note =
      markdown
          ? "_Vorn removed " + listed +
                " from this handover. Ask for any credential you need rather than guessing it._\n\n"
          : "<redactions>Vorn removed " + listed +
                " from this handover. Ask for any credential you need rather than guessing it."
                "</redactions>\n";
  return note + out;
}

}  // namespace vorn
