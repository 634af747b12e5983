#include "recall/outbound/redact.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "recall/detect/credential_values.h"
#include "recall/detect/detector_table.h"
#include "recall/detect/detectors.h"
#include "recall/detect/gate_marks.h"
#include "recall/detect/text_scan.h"
#include "recall/outbound/repeat_hunt.h"

namespace vorn {
namespace {

using credential::Edit;
using credential::EditHow;
using credential::kCredential;
using credential::known_kind;
using credential::kPrivateKey;

constexpr std::string_view wrapping_chars = "\"'(),;<>[\\]`{}";

bool is_wrapping(char c) { return wrapping_chars.find(c) != std::string_view::npos; }

// Kinds ordered by first appearance, so the note reads in the order of the text.
struct Findings {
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
  out += credential::gate_mark(kind);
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
  // An attribute (tool="…") is short: looking no further keeps a line of
  // many would-be tags linear.
  constexpr size_t kLongestAttribute = 512;
  std::string_view rest = line.substr(0, std::min(line.size(), i + kLongestAttribute));
  size_t eq = rest.find("=\"", i);
  if (eq == std::string_view::npos) return std::nullopt;
  for (size_t k = i + 1; k < eq; ++k)
    if (line[k] < 'a' || line[k] > 'z') return std::nullopt;
  size_t quote = rest.find('"', eq + 2);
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

}  // namespace

std::string_view strip_wrapping(std::string_view text) {
  while (!text.empty() && is_wrapping(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_wrapping(text.back())) text.remove_suffix(1);
  return text;
}

bool reaches_past_its_end(std::string_view text) {
  return credential::reaches_past_its_end(text);
}

std::optional<std::string_view> classify_secret_token(std::string_view token) {
  return credential::shape_kind(token);
}

namespace {

// Where a stretch of the gated text came from: bytes copied from the text
// as they stood there, or what replaced the text's [from, to) (a mark, a
// key line's tags).
struct Piece {
  size_t out = 0;  // where it starts in the gated text
  size_t from = 0, to = 0;
  bool copied = false;
};

// Where each piece of a gated text came from, in order; kept only when asked.
struct PieceMap {
  std::vector<Piece>* pieces = nullptr;
  void copied(const std::string& out, size_t from, size_t n) const {
    if (pieces && n > 0) pieces->push_back(Piece{out.size() - n, from, from + n, true});
  }
  void replaced(size_t out_from, size_t from, size_t to) const {
    if (pieces) pieces->push_back(Piece{out_from, from, to, false});
  }
};

// Copies text[from, to), dropping every carriage return that stands right
// before a line feed.
void copy_lines(std::string_view text, size_t from, size_t to, std::string& out,
                const PieceMap& map = {}) {
  size_t i = from;
  // Looked for up to `to` only: a text without carriage returns is copied
  // between many edits, and each copy costs only its own bytes.
  std::string_view upto = text.substr(0, to);
  auto append = [&](size_t at, size_t n) {
    out.append(text.substr(at, n));
    map.copied(out, at, n);
  };
  while (i < to) {
    size_t cr = upto.find('\r', i);
    if (cr == std::string_view::npos) {
      append(i, to - i);
      return;
    }
    append(i, cr - i);
    size_t run = cr;
    while (run < text.size() && text[run] == '\r') ++run;
    if (!(run < text.size() && text[run] == '\n')) append(cr, std::min(run, to) - cr);
    i = std::min(run, to);
  }
}

// The bytes of the line end (carriage returns and a line feed) at `at`.
size_t line_end_size(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') return end + 1 - at;
  return 0;
}

// The line an edit of a key's block stands on, without its line end.
std::string_view edited_line(std::string_view text, const Edit& e) {
  std::string_view line = text.substr(e.at, e.end - e.at);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The text with the edits made; `pieces`, when given, gets where each
// stretch of it came from.
std::string apply_edits(std::string_view text, const std::vector<Edit>& edits, bool markdown,
                        std::vector<Piece>* pieces = nullptr) {
  PieceMap map{pieces};
  std::string out;
  out.reserve(text.size() + 64);
  size_t copied = 0;
  for (const Edit& e : edits) {
    copy_lines(text, copied, e.at, out, map);
    copied = e.end;
    size_t out_from = out.size();
    if (e.how == EditHow::MARK) {
      append_replacement(out, e.kind);
      map.replaced(out_from, e.at, e.end);
      continue;
    }
    std::string_view line = edited_line(text, e);
    if (e.how == EditHow::KEY_MARK) {
      // The mark stands where the key's text starts: at its begin boundary,
      // or (a later part of a key) after the tags that open the line.
      size_t begin = line.find("-----BEGIN");
      if (begin == std::string_view::npos) {
        begin = 0;
        if (!markdown)
          for (const auto& [lt, tag] : line_tags(line)) {
            if (lt != begin) break;
            begin = tag.end;
          }
      }
      if (!markdown) out += tags_of(line, 0, begin);
      append_replacement(out, kPrivateKey);
      if (!markdown) out += tags_of(line, begin);
      map.replaced(out_from, e.at, e.end);
      continue;
    }
    // The rendering's elements stay whole around a key's lines.
    if (!markdown) {
      std::string tags = tags_of(line);
      if (!tags.empty()) out += tags + "\n";
    }
    map.replaced(out_from, e.at, e.end);
  }
  copy_lines(text, copied, text.size(), out, map);
  if (!text.ends_with('\n') && !out.empty() && out.back() == '\n') {
    out.pop_back();
    // A copied line feed dropped leaves its piece a byte shorter.
    if (pieces && !pieces->empty() && pieces->back().copied &&
        pieces->back().out + (pieces->back().to - pieces->back().from) > out.size()) {
      if (--pieces->back().to == pieces->back().from) pieces->pop_back();
    }
  }
  return out;
}

// The text's bytes the gated text's [at, end) was made from: a copied
// stretch byte for byte, a replacement all it replaced.
std::pair<size_t, size_t> made_from(const std::vector<Piece>& pieces, size_t at, size_t end) {
  auto holding = [&](size_t p) {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), p,
                               [](size_t x, const Piece& piece) { return x < piece.out; });
    return it == pieces.begin() ? pieces.begin() : it - 1;
  };
  auto first = holding(at), last = holding(end - 1);
  size_t from = first->copied ? first->from + (at - first->out) : first->from;
  size_t to = last->copied ? last->from + (end - last->out) : last->to;
  return {from, std::max(from, to)};
}

// The text's edits as one reading finds them, the repeats of the values
// found and of `known` included.
std::vector<Edit> read_edits(std::string_view text, bool markdown,
                             const std::vector<FoundSecret>& known, const KnownLookup* lookup,
                             std::vector<FoundSecret>* secrets) {
  std::vector<FoundSecret> looked_up;
  if (lookup && *lookup) looked_up = (*lookup)(text);
  // The values to hunt: the scan's own, then those from elsewhere, held to
  // the same rule as those found here; where each stands again outside what
  // the scan took.
  auto repeats_of = [&](const credential::TextScan& scan) {
    std::vector<credential::Hunted> hunted;
    hunted.reserve(scan.hunted.size() + known.size() + looked_up.size());
    std::unordered_set<std::string_view> seen;
    for (const credential::HuntedValue& h : scan.hunted) {
      seen.insert(h.value);
      hunted.push_back({h.value, known_kind(h.kind)});
    }
    auto take = [&](const std::vector<FoundSecret>& from) {
      for (const FoundSecret& f : from) {
        std::string_view kind = known_kind(f.kind);
        if (seen.contains(f.value)) continue;
        if (kind == kCredential && !credential::is_hunted(f.value)) continue;
        if (f.value.size() < 8) continue;
        seen.insert(f.value);
        hunted.push_back({f.value, kind});
      }
    };
    take(known);
    take(looked_up);
    std::vector<std::pair<size_t, size_t>> taken;
    taken.reserve(scan.edits.size());
    for (const Edit& e : scan.edits) taken.emplace_back(e.at, e.end);
    return credential::find_repeats(text, hunted, taken);
  };
  credential::TextScan scan = credential::scan_text(text, !markdown);
  std::vector<credential::Repeat> repeats = repeats_of(scan);
  if (!repeats.empty()) {
    // A repeat glued to its neighbour (a JWT whose last part a value's "+"
    // made plain Base64) leaves it to read otherwise once marked: the text
    // is read again with the repeats as marks, as a gate reading this one's
    // output would read it.
    std::vector<Edit> marks;
    marks.reserve(repeats.size());
    for (const credential::Repeat& r : repeats)
      marks.push_back(Edit{r.at, r.end, r.kind, EditHow::MARK});
    if (credential::runs_into_neighbour(text, marks)) {
      scan = credential::scan_text(text, !markdown, marks);
      repeats = repeats_of(scan);
    }
  }
  if (secrets) {
    secrets->clear();
    secrets->reserve(scan.hunted.size());
    for (const credential::HuntedValue& h : scan.hunted)
      secrets->push_back(FoundSecret{h.value, std::string(h.kind)});
  }
  std::vector<Edit> edits = std::move(scan.edits);
  if (!repeats.empty()) {
    // Repeats outside what the text's own credentials took.
    std::vector<Edit> merged;
    merged.reserve(edits.size() + repeats.size());
    size_t e = 0;
    for (const credential::Repeat& r : repeats) {
      while (e < edits.size() && edits[e].end <= r.at) merged.push_back(edits[e++]);
      if (e < edits.size() && edits[e].at < r.end) continue;
      if (!merged.empty() && merged.back().end > r.at) continue;
      merged.push_back(Edit{r.at, r.end, r.kind, EditHow::MARK});
    }
    while (e < edits.size()) merged.push_back(edits[e++]);
    edits = std::move(merged);
  }
  return edits;
}

// The edits with more made over them: in order, and where two overlap one
// mark over both, named as the longer of the two.
std::vector<Edit> with_more(const std::vector<Edit>& edits, std::vector<Edit> more) {
  more.insert(more.end(), edits.begin(), edits.end());
  std::stable_sort(more.begin(), more.end(),
                   [](const Edit& a, const Edit& b) { return a.at < b.at; });
  std::vector<Edit> out;
  out.reserve(more.size());
  for (const Edit& e : more) {
    if (!out.empty() && e.at < out.back().end) {
      Edit& last = out.back();
      if (e.end - e.at > last.end - last.at) last.kind = e.kind;
      last.end = std::max(last.end, e.end);
      last.how = EditHow::MARK;
      continue;
    }
    out.push_back(e);
  }
  return out;
}

// Rounds of reading the gated text again: each takes what the last left
// reading otherwise than the text did.
constexpr int kSettleRounds = 3;

// Whether a byte beside a mark joins it to what stands there: a letter or
// digit, or a byte a token, an encoding or an escape is made of. A blank, a
// quote, a bracket or a name's separator ("=", ":", "@") leaves its
// neighbour read as it was.
bool joins(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u >= 0x80 || u == 0x1b ||
         std::string_view("_-+/.%\\&#~").find(c) != std::string_view::npos;
}

// Whether `text` holds `word` (lower case), its letters in either case.
// Asked of every mark, so without the locale's tolower.
bool holds_folded(std::string_view text, std::string_view word) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (fold(text[i]) != word[0]) continue;
    size_t k = 1;
    while (k < word.size() && fold(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// Whether a marked stretch holds a word that makes a name a secret's: a
// token that ran on into a name ("…aws_secret_access_key = …") took the
// name its value was found by, and the value may read otherwise once the
// name is gone.
bool holds_secret_word(std::string_view marked) {
  constexpr std::string_view kWords[] = {"key", "secret", "token", "pass", "credential"};
  for (std::string_view word : kWords)
    if (holds_folded(marked, word)) return true;
  return false;
}

// Whether a marked stretch holds a line break, as written or encoded: a
// value that ran on over one joins the lines around it into one, and a
// rule that reads a line by the one before it (a secret by its name) then
// reads the line after the mark otherwise.
bool holds_line_break(std::string_view marked) {
  constexpr std::string_view kBreaks[] = {"\n", "\r", "\\n", "\\r", "%0a", "%0d",
                                          "&#10;", "&#13;", "&#xa;", "&#xd;", "<br"};
  for (std::string_view b : kBreaks)
    if (holds_folded(marked, b)) return true;
  return false;
}

// Whether the gated text may read otherwise than the text: it holds what
// may bound a key's lines, a mark stands joined to its neighbour, a mark
// took a secret's name, or a mark holds a line break. Else a gate reading the gated text finds only marks
// where credentials stood and the same words around them, and the second
// reading is left out.
bool may_read_otherwise(std::string_view text, const std::vector<Edit>& edits) {
  if (text.find("-----") != std::string_view::npos) return true;
  for (const Edit& e : edits) {
    if (e.how != EditHow::MARK) return true;
    if (e.at > 0 && joins(text[e.at - 1])) return true;
    if (e.end < text.size() && joins(text[e.end])) return true;
    std::string_view marked = text.substr(e.at, e.end - e.at);
    if (holds_secret_word(marked) || holds_line_break(marked)) return true;
  }
  return false;
}

// The text's edits, the repeats of the values found and of `known`
// included; `findings` says what was replaced. What the gate gives is read
// again as a gate reading it would read it: where the marks and the lines
// taken leave a key's lines, a boundary or a value standing otherwise than
// in the text (a block the text's encoded line breaks ended, a value a
// boundary's word ran into), what that reading finds is taken too, over the
// bytes it was made from. So the gated text, gated again, stays as it is,
// and a quote cut by these edits is the text a second gate would give.
std::vector<Edit> redact_edits(std::string_view text, bool markdown,
                               const std::vector<FoundSecret>& known, Findings& findings,
                               const KnownLookup* lookup = nullptr,
                               std::vector<FoundSecret>* secrets = nullptr) {
  std::vector<Edit> edits = read_edits(text, markdown, known, lookup, secrets);
  if (!edits.empty() && may_read_otherwise(text, edits)) {
    for (int round = 0; round < kSettleRounds; ++round) {
      std::vector<Piece> pieces;
      std::string gated = apply_edits(text, edits, markdown, &pieces);
      std::vector<FoundSecret> found_again;
      std::vector<Edit> again =
          read_edits(gated, markdown, {}, nullptr, secrets ? &found_again : nullptr);
      if (again.empty()) break;
      std::vector<Edit> more;
      more.reserve(again.size());
      for (Edit e : again) {
        if (e.how == EditHow::KEY_DROP) {
          // A key's line alone, its line end kept: the text's lines stay lines.
          while (e.end > e.at && (gated[e.end - 1] == '\n' || gated[e.end - 1] == '\r')) --e.end;
          if (e.end == e.at) continue;
        }
        if (e.end <= e.at) continue;
        auto [from, to] = made_from(pieces, e.at, e.end);
        if (to > from) more.push_back(Edit{from, to, e.kind, EditHow::MARK});
      }
      edits = with_more(edits, std::move(more));
      if (secrets)
        for (FoundSecret& f : found_again)
          if (std::find(secrets->begin(), secrets->end(), f) == secrets->end())
            secrets->push_back(std::move(f));
    }
  }
  for (const Edit& e : edits)
    if (e.how != EditHow::KEY_DROP) findings.add(e.kind);
  return edits;
}

}  // namespace

std::vector<FoundSecret> find_secrets(std::string_view text) {
  std::vector<FoundSecret> out;
  for (credential::HuntedValue& h : credential::scan_text(text).hunted)
    out.push_back(FoundSecret{std::move(h.value), std::string(h.kind)});
  return out;
}

std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known) {
  return redact_inline(text, known, KnownLookup());
}

std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known,
                          const KnownLookup& lookup) {
  Findings findings;
  std::vector<Edit> edits = redact_edits(text, true, known, findings, &lookup);
  if (edits.empty()) return std::string(text);
  return apply_edits(text, edits, true);
}

std::vector<Redaction> find_redactions(std::string_view text,
                                       const std::vector<FoundSecret>& known,
                                       const KnownLookup& lookup,
                                       std::vector<FoundSecret>* secrets) {
  Findings findings;
  std::vector<Edit> edits = redact_edits(text, true, known, findings, &lookup, secrets);
  std::vector<Redaction> out;
  // The carriage returns before line feeds in text[from, to).
  auto returns = [&](size_t from, size_t to) {
    // Looked for up to `to` only, as copy_lines does: each stretch between
    // two edits costs its own bytes, however many edits the text has.
    std::string_view upto = text.substr(0, to);
    for (size_t cr = upto.find('\r', from); cr != std::string_view::npos;
         cr = upto.find('\r', cr)) {
      size_t run = cr;
      while (run < text.size() && text[run] == '\r') ++run;
      if (run < text.size() && text[run] == '\n') out.push_back(Redaction{cr, std::min(run, to), ""});
      cr = run;
    }
  };
  size_t copied = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    const Edit& e = edits[k];
    returns(copied, e.at);
    size_t to = e.end;
    if (e.how == EditHow::KEY_MARK) {
      // The block's other lines go with their line ends; the last one's
      // line end stands for the begin line's (or, at the text's end
      // without one, none does).
      size_t last = k;
      while (last + 1 < edits.size() && edits[last + 1].how == EditHow::KEY_DROP &&
             edits[last + 1].at == edits[last].end + (edits[last].how == EditHow::KEY_MARK
                                                          ? line_end_size(text, edits[last].end)
                                                          : 0))
        ++last;
      if (last > k) {
        to = edits[last].end;
        if (to == text.size() && !text.ends_with('\n')) {
          // Nothing stands after the block.
        } else {
          while (to > e.at && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
        }
        k = last;
      }
    }
    if (e.how == EditHow::KEY_DROP) {
      // A key's line on its own goes with its line end; the last line of a
      // text that ends without one takes the line end before it along.
      size_t from = e.at;
      if (e.end == text.size() && !text.ends_with('\n') && from > copied && text[from - 1] == '\n') {
        --from;
        while (from > copied && text[from - 1] == '\r') --from;
      }
      out.push_back(Redaction{from, e.end, ""});
      copied = e.end;
      continue;
    }
    out.push_back(Redaction{e.at, to, std::string(e.kind)});
    copied = std::max(to, edits[k].end);
    if (to < edits[k].end) returns(to, edits[k].end);
  }
  returns(copied, text.size());
  std::sort(out.begin(), out.end(),
            [](const Redaction& a, const Redaction& b) { return a.from < b.from; });
  return out;
}

std::string redact_secrets(std::string_view text, bool markdown, std::string_view what,
                           const std::vector<FoundSecret>& known) {
  Findings findings;
  std::string out = apply_edits(text, redact_edits(text, markdown, known, findings), markdown);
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
      markdown ? std::string(credential::kNoteOpenMarkdown) + listed + " " + from +
                     std::string(credential::kNoteCloseMarkdown) + "\n\n"
               : std::string(credential::kNoteOpenTagged) + listed + " " + from +
                     std::string(credential::kNoteCloseTagged) + "\n";
  return note + out;
}

std::string redact_secrets(std::string_view text, bool markdown) {
  return redact_secrets(text, markdown, kHandoverText, {});
}

}  // namespace vorn
