#include "recall/detect/text_scan.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "recall/detect/decoded_views.h"
#include "recall/detect/detector_table.h"
#include "recall/detect/detectors.h"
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

// The detectors and the key blocks over one view.
std::vector<ViewFind> scan_view(std::string_view text, bool tagged) {
  TextLines lines(text);
  std::vector<KeyLine> key(lines.size(), KeyLine::NONE);
  KeyBlocks blocks(tagged);
  std::vector<std::pair<size_t, KeyLine>> earlier;
  bool any_key = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    std::string_view line = lines.line(l);
    std::string_view next = l + 1 < lines.size() ? lines.line(l + 1) : std::string_view();
    earlier.clear();
    key[l] = blocks.read(line, l, next, earlier);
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
void add_view(std::string_view original, const DecodedView& view, bool tagged, bool joined,
              Collected& out) {
  std::vector<ViewFind> finds = scan_view(view.text, tagged);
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

}  // namespace

TextScan scan_text(std::string_view text, bool tagged) {
  Collected out;
  std::vector<ViewFind> finds = scan_view(text, tagged);
  out.edits.reserve(finds.size());
  out.hunted.reserve(finds.size());
  out.seen.reserve(finds.size());
  for (const ViewFind& f : finds) {
    out.edits.push_back(Edit{f.at, f.end, f.kind, f.how});
    if (f.hunted) out.hunt(text.substr(f.at, f.end - f.at), f.kind);
  }
  std::optional<DecodedView> decoded = decoded_view(text);
  if (decoded) add_view(text, *decoded, tagged, false, out);
  std::optional<DecodedView> joined = joined_literals_view(text, decoded ? &*decoded : nullptr);
  if (joined) add_view(text, *joined, tagged, true, out);
  return TextScan{settled(std::move(out.edits)), std::move(out.hunted)};
}

bool reaches_past_its_end(std::string_view text) {
  if (key_material_reaches_on(text)) return true;
  return reaches_next_lines(last_said_lines(text));
}

}  // namespace vorn::credential
