#include "recall/outbound/redact.h"

#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "recall/outbound/credential_scan.h"
#include "recall/outbound/credential_values.h"
#include "recall/outbound/repeat_hunt.h"

namespace vorn {
namespace {

using credential::Found;
using credential::kCredential;
using credential::known_kind;
using credential::kPrivateKey;

constexpr std::string_view pem_begin = "-----BEGIN";
constexpr std::string_view pem_end = "-----END";
constexpr std::string_view private_key_label = "PRIVATE KEY";

constexpr std::string_view wrapping_chars = "\"'(),;<>[\\]`{}";

bool is_wrapping(char c) { return wrapping_chars.find(c) != std::string_view::npos; }

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// What the redaction of a text found: the kinds replaced with how many of
// each, ordered by first appearance (so the note reads in the order of the
// text), and the values the repeat hunt carries, each once.
struct Findings {
  std::vector<std::pair<std::string_view, size_t>> items;
  std::vector<FoundSecret> values;
  std::unordered_set<std::string> seen;
  void add(std::string_view kind) {
    for (auto& item : items) {
      if (item.first == kind) {
        ++item.second;
        return;
      }
    }
    items.emplace_back(kind, 1);
  }
  // A value found in the text: carried by the hunt when it is a credential
  // by its own shape (never a word, a name or a placeholder).
  void found(const Found& f, std::string_view value) {
    add(f.kind);
    if (!f.by_shape && !credential::is_hunted(value)) return;
    if (seen.emplace(value).second)
      values.push_back(FoundSecret{std::string(value), std::string(f.kind)});
  }
};

void append_replacement(std::string& out, std::string_view kind) {
  out += "[redacted: ";
  out += kind;
  out += ']';
}

// The line with what the detectors found in it replaced.
void redact_line(std::string_view line, credential::LineContext& context, std::string& out,
                 Findings& findings, std::vector<Found>& found) {
  found.clear();
  credential::scan_line(line, context, found);
  size_t copied = 0;
  for (const Found& f : found) {
    out.append(line.substr(copied, f.at - copied));
    append_replacement(out, f.kind);
    findings.found(f, line.substr(f.at, f.size));
    copied = f.at + f.size;
  }
  out.append(line.substr(copied));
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

bool reaches_past_its_end(std::string_view text) {
  if (text.find(pem_begin) != std::string_view::npos) return true;
  size_t from = text.size();
  for (int lines = 0; lines < 3 && from > 0; ++lines) {
    size_t nl = text.rfind('\n', from - 1);
    from = nl == std::string_view::npos ? 0 : nl;
  }
  return credential::has_aws_key_id(text.substr(from));
}

std::optional<std::string_view> classify_secret_token(std::string_view token) {
  return credential::shape_kind(token);
}

namespace {

// The line-by-line pass: the text with what the detectors find replaced.
std::string redact_lines(std::string_view text, bool markdown, Findings& findings) {
  std::string out;
  out.reserve(text.size() + 64);
  bool in_private_key = false;
  bool key_runs_to_end = false;
  credential::LineContext context;
  std::vector<Found> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // Every carriage return before the line feed: dropping only the last
    // would leave the one before it for the next pass to drop.
    if (nl != std::string_view::npos)
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
      findings.add(kPrivateKey);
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
      redact_line(line, context, out, findings, found);
      out += '\n';
    }
    if (nl == std::string_view::npos) break;
  }
  if (!text.ends_with('\n') && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The text with credentials replaced, the repeats of the values found and of
// `known` included; `findings` says what was replaced.
std::string redact_text(std::string_view text, bool markdown, const std::vector<FoundSecret>& known,
                        Findings& findings, const KnownLookup* lookup = nullptr) {
  std::string out = redact_lines(text, markdown, findings);
  std::vector<FoundSecret> looked_up;
  if (lookup && *lookup) looked_up = (*lookup)(out);
  std::vector<credential::Hunted> hunted;
  hunted.reserve(findings.values.size() + known.size() + looked_up.size());
  for (const FoundSecret& f : findings.values) hunted.push_back({f.value, known_kind(f.kind)});
  // Values from elsewhere are held to the same rule as those found here.
  auto hunt_too = [&](const std::vector<FoundSecret>& from) {
    for (const FoundSecret& f : from) {
      std::string_view kind = known_kind(f.kind);
      if (findings.seen.contains(f.value)) continue;
      if (kind == kCredential && !credential::is_hunted(f.value)) continue;
      if (f.value.size() < 8) continue;
      hunted.push_back({f.value, kind});
    }
  };
  hunt_too(known);
  hunt_too(looked_up);
  std::vector<std::string_view> kinds;
  std::string hunted_out = credential::replace_repeats(out, hunted, kinds);
  for (std::string_view k : kinds) findings.add(k);
  return kinds.empty() ? out : hunted_out;
}

}  // namespace

std::vector<FoundSecret> find_secrets(std::string_view text) {
  Findings findings;
  redact_lines(text, true, findings);
  return findings.values;
}

std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known) {
  return redact_inline(text, known, KnownLookup());
}

std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known,
                          const KnownLookup& lookup) {
  Findings findings;
  std::string out = redact_text(text, true, known, findings, &lookup);
  if (findings.items.empty()) return std::string(text);
  return out;
}

std::string redact_secrets(std::string_view text, bool markdown, std::string_view what,
                           const std::vector<FoundSecret>& known) {
  Findings findings;
  std::string out = redact_text(text, markdown, known, findings);
  if (findings.items.empty()) return out;

  std::string listed;
  for (const auto& [kind, n] : findings.items) {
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
