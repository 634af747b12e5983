#include "recall/detect/text_scan.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_set>

#include "recall/detect/decoded_views.h"
#include "recall/detect/char_classes.h"
#include "recall/detect/detector_table.h"
#include "recall/detect/detectors.h"
#include "recall/detect/gate_marks.h"
#include "recall/detect/key_blocks.h"

namespace vorn::credential {

namespace {

// What one view of the text holds, in the view's own bytes.
struct ViewFind {
  size_t at = 0, end = 0;
  std::string_view kind;
  EditHow how = EditHow::MARK;
  bool by_shape = false;
  bool hunted = false;
};

// The original text's key lines, in its bytes and in order, and the view
// of it that a scan reads.
struct OriginalKeys {
  const std::vector<std::pair<size_t, size_t>>& lines;
  const DecodedView& view;

  // Whether the view's line l was decoded from bytes of the original's key lines.
  bool holds_key(const TextLines& view_lines, size_t l) const {
    size_t at = view_lines.at(l), next = view_lines.next(l);
    if (lines.empty() || next <= at) return false;
    auto [from, to] = view.original(at, next);
    auto over = std::lower_bound(
        lines.begin(), lines.end(), from,
        [](const std::pair<size_t, size_t>& k, size_t x) { return k.second <= x; });
    return over != lines.end() && over->first < to;
  }
};

// The detectors and the key blocks over one view (`original` when it is a
// decoded view of a text whose own key lines are those).
std::vector<ViewFind> scan_view(std::string_view text, bool tagged,
                                const OriginalKeys* original = nullptr) {
  TextLines lines(text);
  std::vector<KeyLine> key(lines.size(), KeyLine::NONE);
  KeyBlocks blocks(tagged);
  std::vector<std::pair<size_t, KeyLine>> earlier;
  bool any_key = false;
  bool met = false;  // the view's current block has met the original's key lines
  for (size_t l = 0; l < lines.size(); ++l) {
    std::string_view line = lines.line(l);
    std::string_view next = l + 1 < lines.size() ? lines.line(l + 1) : std::string_view();
    earlier.clear();
    // Where a view's key block meets the text's own key lines, it ends
    // where they end: the text itself says where its key ends (a line that
    // decodes to what looks like key body is none), and a block the view
    // carried on would shield from the detectors what stands beyond, which
    // a gate reading this one's output finds (the key a mark there, no begin
    // line to reach from). The view's lines before the text's first key
    // line (the view saw the key start earlier) stay in its block.
    if (original && blocks.in_block()) {
      if (original->holds_key(lines, l))
        met = true;
      else if (met)
        blocks.end_block();
    }
    key[l] = blocks.read(line, l, next, earlier);
    if (original && key[l] == KeyLine::MARK) met = original->holds_key(lines, l);
    for (const auto& [index, verdict] : earlier) key[index] = verdict;
    any_key = any_key || key[l] != KeyLine::NONE || !earlier.empty();
  }
  std::vector<bool> skip;
  if (any_key) {
    skip.resize(lines.size());
    for (size_t l = 0; l < lines.size(); ++l) skip[l] = key[l] != KeyLine::NONE;
  }
  std::vector<Found> found = find_credentials(text, lines, any_key ? &skip : nullptr);
  std::vector<ViewFind> out;
  out.reserve(found.size());
  size_t f = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (key[l] == KeyLine::MARK)
      out.push_back(ViewFind{lines.at(l), lines.end(l), kPrivateKey, EditHow::KEY_MARK});
    else if (key[l] == KeyLine::DROP)
      out.push_back(ViewFind{lines.at(l), lines.next(l), kPrivateKey, EditHow::KEY_DROP});
    for (; f < found.size() && found[f].at < lines.next(l); ++f)
      out.push_back(ViewFind{found[f].at, found[f].at + found[f].size, found[f].kind, EditHow::MARK,
                             found[f].by_shape, found[f].hunted});
  }
  for (; f < found.size(); ++f)
    out.push_back(ViewFind{found[f].at, found[f].at + found[f].size, found[f].kind, EditHow::MARK,
                           found[f].by_shape, found[f].hunted});
  return out;
}

// `seen` holds views of the texts scanned (the text and its views), which
// outlive it: a value is copied once, into the list, not also into the set.
struct Collected {
  std::vector<Edit> edits;
  std::vector<HuntedValue> hunted;
  std::unordered_set<std::string_view> seen;

  void hunt(std::string_view value, std::string_view kind) {
    if (value.empty() || !seen.emplace(value).second) return;
    hunted.push_back(HuntedValue{std::string(value), kind});
  }
};

// What a decoded view found, as edits of the original: a key's lines in a
// view become one mark over the bytes they were decoded from.
void add_view(std::string_view original, const std::vector<std::pair<size_t, size_t>>& keys,
              const DecodedView& view, bool tagged, bool joined, Collected& out) {
  OriginalKeys original_keys{keys, view};
  std::vector<ViewFind> finds = scan_view(view.text, tagged, &original_keys);
  out.edits.reserve(out.edits.size() + finds.size());
  for (size_t k = 0; k < finds.size(); ++k) {
    ViewFind f = finds[k];
    if (f.how == EditHow::KEY_MARK) {
      while (k + 1 < finds.size() && finds[k + 1].how == EditHow::KEY_DROP) f.end = finds[++k].end;
      while (f.end > f.at && (view.text[f.end - 1] == '\n' || view.text[f.end - 1] == '\r')) --f.end;
    } else if (f.how == EditHow::KEY_DROP) {
      continue;
    }
    if (f.end <= f.at) continue;
    // A joined literal is read for what crosses where its pieces meet, and
    // only a credential by its own shape or a random value that is long on
    // both sides (a short value next to the following line's words is
    // not one).
    if (joined) {
      auto join = std::lower_bound(view.joins.begin(), view.joins.end(), f.at + 1);
      if (join == view.joins.end() || *join >= f.end) continue;
      if (!f.by_shape && !(f.hunted && *join - f.at >= 8 && f.end - *join >= 8)) continue;
    }
    auto [at, end] = view.original(f.at, f.end);
    out.edits.push_back(Edit{at, end, f.kind, EditHow::MARK});
    if (f.hunted) {
      out.hunt(std::string_view(view.text).substr(f.at, f.end - f.at), f.kind);
      if (!joined) out.hunt(original.substr(at, end - at), f.kind);
    }
  }
}

// The edits in order, without overlaps: a key's lines stand; marks that
// overlap (one text's and its view's) become one mark over both.
std::vector<Edit> settled(std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.at < b.at; });
  std::vector<Edit> out;
  for (const Edit& e : edits) {
    if (!out.empty() && e.at < out.back().end) {
      Edit& last = out.back();
      if (last.how != EditHow::MARK) continue;
      if (e.how != EditHow::MARK) {
        // A key's line over a mark: the line wins, the mark's start before it stays a mark.
        if (last.at < e.at) {
          last.end = e.at;
          out.push_back(e);
        } else {
          last = e;
        }
        continue;
      }
      // One mark over both, named as the longer of the two saw it.
      if (e.end - e.at > last.end - last.at) last.kind = e.kind;
      last.end = std::max(last.end, e.end);
      continue;
    }
    out.push_back(e);
  }
  return out;
}

// What the detectors read of a text once its credentials so far are
// replaced: each mark over the bytes it replaces, as inert as the gate's own
// mark reads (gate_marks.h), and a key block's other lines blank. The same
// length as the text, so what is found in it stands at the text's offsets.
std::string as_replaced(std::string_view text, const std::vector<Edit>& edits) {
  std::string out(text);
  for (const Edit& e : edits) {
    size_t n = e.end - e.at;
    if (e.how == EditHow::KEY_DROP) {
      for (size_t k = e.at; k < e.end; ++k)
        if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
      continue;
    }
    for (size_t k = e.at; k < e.end; ++k) out[k] = ' ';
    if (n >= kMarkStandIn.size() + 1) out.replace(e.at, kMarkStandIn.size(), kMarkStandIn);
    else if (n >= 2) out[e.at] = '[';
    if (n >= 2) out[e.end - 1] = ']';
  }
  return out;
}

// Whether a byte beside a credential leaves what stands beyond it read the
// same once the credential is a mark: a blank, a line end, a quote, a
// bracket, a comma or a semicolon.
bool sets_apart(char c) {
  return std::string_view(" \t\r\n\"'`()[]{}<>,;").find(c) != std::string_view::npos;
}

// A longest name that may stand alone before a separator and still not
// end a run of key material that went on into the value.
constexpr size_t kPlainNameMost = 32;

// Whether the mark at `at` is a value given to a plain name at a line's
// start: "password=…", "  API_KEY:…". Read again, that line holds blanks,
// the name, its separator and the mark; no rule reads a value in a name
// with nothing before it on its line, so the separator sets the mark
// apart as a blank would. A name of mixed case or a long one may be the
// end of a token, a JWT or a key run that went on into the value, and
// stays joined.
bool after_plain_name(std::string_view text, size_t at) {
  if (at < 2 || (text[at - 1] != '=' && text[at - 1] != ':')) return false;
  size_t from = at - 1;
  bool lower = false, upper = false;
  while (from > 0 && at - 1 - from <= kPlainNameMost) {
    char c = text[from - 1];
    if (c >= 'a' && c <= 'z') lower = true;
    else if (c >= 'A' && c <= 'Z') upper = true;
    else if (!((c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-')) break;
    --from;
  }
  size_t name = at - 1 - from;
  if (name == 0 || name > kPlainNameMost || (lower && upper) || !(lower || upper)) return false;
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  return from == 0 || text[from - 1] == '\n';
}

// Rounds of reading again what the marks so far leave: each finds what the
// last one's marks set apart, and a text glued together of many needs few.
constexpr int kRereads = 4;

// Whether a mark took the dashes and first word of a key's boundary, leaving
// the rest of the boundary to shape a key once it is replaced.
bool takes_boundary_word(std::string_view text, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    if (e.how != EditHow::MARK) continue;
    std::string_view marked = text.substr(e.at, e.end - e.at);
    if (marked.ends_with("-----BEGIN") || marked.ends_with("-----END")) return true;
  }
  return false;
}

// Whether a mark runs into its neighbour, as runs_into_neighbour says; with
// `plain_names`, a value given to a plain name at a line's start is set
// apart from it (after_plain_name).
bool mark_joins(std::string_view text, const Edit& e, bool plain_names) {
  if (e.how != EditHow::MARK) return false;
  if (e.at > 0 && !sets_apart(text[e.at - 1]) && !(plain_names && after_plain_name(text, e.at)))
    return true;
  return e.end < text.size() && !sets_apart(text[e.end]);
}

// Whether a key's boundary may stand in the text, which a value's mark may
// have cut: a plain name's separator then sets nothing apart.
bool may_hold_boundary(std::string_view text) {
  return text.find("-----") != std::string_view::npos;
}

bool joined(std::string_view text, const std::vector<Edit>& edits, bool plain_names) {
  if (takes_boundary_word(text, edits)) return true;
  plain_names = plain_names && !may_hold_boundary(text);
  for (const Edit& e : edits)
    if (mark_joins(text, e, plain_names)) return true;
  return false;
}

// Lines a rule reads before the line it finds a credential on: a value's
// keywords (three), an AWS key id before its secret (sixteen looked at), a
// YAML name before its value (over blank lines, which are not counted).
constexpr size_t kLinesRead = 16;

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The first reading again of a text that has no decoded view and no key
// boundary, `again`, is read only near the marks that run into their
// neighbours: what it finds that the first reading did not stands on a
// line whose reading such a mark changed, the mark's own or one that reads
// it (kLinesRead on), and is read with the lines it reads (kLinesRead
// before). The other lines become "~" and blanks, which no rule reads and
// which, as any line that is not blank, end a YAML name's wait for its
// value. The first reading's every line is read, and the marks elsewhere
// changed nothing a rule reads: each stands apart from its neighbours.
void keep_only_near_joined_marks(std::string& again, std::string_view text,
                                 const std::vector<Edit>& edits) {
  TextLines lines(text);
  if (lines.empty()) return;
  std::vector<bool> keep(lines.size(), false);
  size_t kept_to = 0;  // lines before it are kept up to where the last mark's reach ended
  size_t first = 0;    // the line of the mark, the marks being in order
  for (const Edit& e : edits) {
    if (!mark_joins(text, e, true)) continue;
    while (first + 1 < lines.size() && lines.next(first) <= e.at) ++first;
    size_t last = first;
    while (last + 1 < lines.size() && lines.next(last) < e.end) ++last;
    size_t from = first;
    for (size_t counted = 0; from > 0 && counted < kLinesRead;)
      if (!is_blank(lines.line(--from))) ++counted;
    size_t to = last;
    for (size_t counted = 0; to + 1 < lines.size() && counted < kLinesRead;)
      if (!is_blank(lines.line(++to))) ++counted;
    for (size_t l = std::max(from, kept_to); l <= to; ++l) keep[l] = true;
    kept_to = std::max(kept_to, to + 1);
  }
  for (size_t l = 0; l < lines.size(); ++l) {
    if (keep[l] || lines.end(l) == lines.at(l)) continue;
    std::fill(again.begin() + static_cast<ptrdiff_t>(lines.at(l)),
              again.begin() + static_cast<ptrdiff_t>(lines.end(l)), ' ');
    again[lines.at(l)] = '~';
  }
}

}  // namespace

// The mark that replaces a credential may leave a neighbour that reads
// otherwise: a key id glued to a token, a value glued to a name, a JWT that
// a fourth part made another thing (or a value's "+" made plain Base64).
bool runs_into_neighbour(std::string_view text, const std::vector<Edit>& edits) {
  return joined(text, edits, false);
}

TextScan scan_text(std::string_view written, bool tagged, const std::vector<Edit>& marked) {
  // The gate's own marks are read as inert, so gating a gated text finds
  // nothing more (gate_marks.h).
  std::optional<std::string> inert = inert_marks(written);
  std::string_view text = inert ? std::string_view(*inert) : written;
  // Every text read and view of it outlives `out`, which holds views of them.
  std::deque<std::string> rereads;
  std::deque<DecodedView> views;
  Collected out;
  bool keys_over_marks = false;
  auto read = [&](std::string_view read_text, const std::vector<Edit>* before) {
    size_t first = out.edits.size(), first_hunted = out.hunted.size();
    std::vector<ViewFind> finds = scan_view(read_text, tagged);
    out.edits.reserve(out.edits.size() + finds.size());
    out.hunted.reserve(out.hunted.size() + finds.size());
    std::vector<std::pair<size_t, size_t>> keys;
    for (const ViewFind& f : finds) {
      out.edits.push_back(Edit{f.at, f.end, f.kind, f.how});
      if (f.hunted) out.hunt(read_text.substr(f.at, f.end - f.at), f.kind);
      if (f.how != EditHow::MARK) keys.emplace_back(f.at, f.end);
    }
    std::optional<DecodedView> decoded = decoded_view(read_text);
    const DecodedView* of = nullptr;
    if (decoded) {
      of = &views.emplace_back(std::move(*decoded));
      add_view(read_text, keys, *of, tagged, false, out);
    }
    std::optional<DecodedView> joined = joined_literals_view(read_text, of);
    if (joined)
      add_view(read_text, keys, views.emplace_back(std::move(*joined)), tagged, true, out);
    if (!before) return;
    // A rereading adds only what stands apart from the marks it read.
    std::vector<Edit> fresh;
    for (size_t k = first; k < out.edits.size(); ++k) {
      const Edit& e = out.edits[k];
      auto next = std::lower_bound(before->begin(), before->end(), e.at,
                                   [](const Edit& b, size_t at) { return b.end <= at; });
      // A key's lines over a mark stay: a value that took a boundary's first
      // word leaves the rest of the boundary to shape a key, as a gate
      // reading this one's output would read it, and the line wins.
      if (next != before->end() && next->at < e.end && (e.how == EditHow::MARK || !keys_over_marks))
        continue;
      fresh.push_back(e);
    }
    out.edits.resize(first);
    out.edits.insert(out.edits.end(), fresh.begin(), fresh.end());
    // A value read across a mark is none.
    size_t kept = first_hunted;
    for (size_t k = first_hunted; k < out.hunted.size(); ++k)
      if (out.hunted[k].value.find(kMarkStandIn) == std::string::npos) {
        // Not onto itself: a string moved onto itself may be left empty.
        if (kept != k) out.hunted[kept] = std::move(out.hunted[k]);
        ++kept;
      }
    out.hunted.resize(kept);
  };
  read(text, nullptr);
  out.edits.insert(out.edits.end(), marked.begin(), marked.end());
  std::vector<Edit> edits = settled(out.edits);
  // The first reading is read again only where a mark runs into more than
  // a plain name's separator; once it is, each round reads on as long as a
  // mark runs into anything, since what a round marks may set apart what
  // stands anywhere beside the marks before it.
  bool views_read = !views.empty();
  for (int round = 0; round < kRereads && joined(text, edits, round == 0); ++round) {
    size_t had = out.edits.size();
    keys_over_marks = takes_boundary_word(text, edits);
    std::string again = as_replaced(text, edits);
    if (round == 0 && !views_read && !keys_over_marks && !may_hold_boundary(text))
      keep_only_near_joined_marks(again, text, edits);
    read(rereads.emplace_back(std::move(again)), &edits);
    if (out.edits.size() == had) break;
    edits = settled(out.edits);
  }
  return TextScan{std::move(edits), std::move(out.hunted)};
}

bool reaches_past_its_end(std::string_view written) {
  std::optional<std::string> inert = inert_marks(written);
  std::string_view text = inert ? std::string_view(*inert) : written;
  if (key_material_reaches_on(text)) return true;
  return reaches_next_lines(last_said_lines(text));
}

}  // namespace vorn::credential
