#include "recall/search/turn_cuts.h"

#include <algorithm>

#include "recall/search/little_endian.h"

namespace vorn {

std::string conversation_text(const std::vector<Turn>& turns) {
  std::string text;
  for (const Turn& t : turns) {
    if (!text.empty()) text += "\n\n";
    text += t.role + ":\n" + t.body;
  }
  return text;
}

ConversationCuts cut_conversation(const std::vector<Turn>& turns, const SipKey& key,
                                  std::vector<FoundSecret>* secrets) {
  std::string text = conversation_text(turns);
  std::vector<Redaction> whole = find_redactions(text, {}, KnownLookup(), secrets);
  ConversationCuts cuts;
  cuts.turns.reserve(turns.size());
  size_t at = 0;  // where the turn's text starts in the whole
  size_t next = 0;  // the first range not wholly before it
  for (size_t i = 0; i < turns.size(); ++i) {
    if (i > 0) at += 2;
    at += turns[i].role.size() + 2;
    const std::string& body = turns[i].body;
    size_t end = at + body.size();
    TurnCut turn{siphash24(key, body), static_cast<uint32_t>(body.size()),
                 static_cast<uint32_t>(cuts.ranges.size()), 0};
    while (next < whole.size() && whole[next].to <= at) ++next;
    for (size_t r = next; r < whole.size() && whole[r].from < end; ++r) {
      size_t from = std::max(whole[r].from, at), to = std::min(whole[r].to, end);
      if (from >= to) continue;
      cuts.ranges.push_back(Redaction{from - at, to - at, whole[r].kind});
      turn.count++;
    }
    cuts.turns.push_back(turn);
    at = end;
  }
  return cuts;
}

std::optional<std::string> cut_turn(const ConversationCuts& cuts, const SipKey& key, int64_t ord,
                                    std::string_view body) {
  if (ord < 0 || static_cast<uint64_t>(ord) >= cuts.turns.size()) return std::nullopt;
  const TurnCut& turn = cuts.turns[ord];
  if (turn.length != body.size() || siphash24(key, body) != turn.digest) return std::nullopt;
  if (static_cast<size_t>(turn.first) + turn.count > cuts.ranges.size()) return std::nullopt;
  return apply_redactions(body, std::span(cuts.ranges).subspan(turn.first, turn.count));
}

std::string apply_redactions(std::string_view text, std::span<const Redaction> ranges) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const Redaction& r : ranges) {
    size_t from = std::clamp(r.from, copied, text.size());
    size_t to = std::clamp(r.to, from, text.size());
    out.append(text.substr(copied, from - copied));
    if (!r.kind.empty()) {
      out += "[redacted: ";
      out += r.kind;
      out += ']';
    }
    copied = to;
  }
  out.append(text.substr(copied));
  return out;
}

// The form: the turn count (4 bytes), then per turn its digest (8), length
// (4) and range count (4), then per range its from and to (4 each) and kind
// (a byte giving its length, then its bytes).
std::string encode_cuts(const ConversationCuts& cuts) {
  std::string out;
  out.reserve(4 + cuts.turns.size() * 16 + cuts.ranges.size() * 24);
  put_le(out, cuts.turns.size(), 4);
  for (const TurnCut& t : cuts.turns) {
    put_le(out, t.digest, 8);
    put_le(out, t.length, 4);
    put_le(out, t.count, 4);
  }
  for (const Redaction& r : cuts.ranges) {
    put_le(out, r.from, 4);
    put_le(out, r.to, 4);
    size_t kind = std::min<size_t>(r.kind.size(), 255);
    put_le(out, kind, 1);
    out.append(r.kind, 0, kind);
  }
  return out;
}

std::optional<ConversationCuts> decode_cuts(std::string_view in) {
  std::optional<uint64_t> turns = get_le(in, 4);
  if (!turns || *turns > in.size() / 16) return std::nullopt;
  ConversationCuts cuts;
  cuts.turns.reserve(*turns);
  uint64_t ranges = 0;
  for (uint64_t i = 0; i < *turns; ++i) {
    std::optional<uint64_t> digest = get_le(in, 8), length = get_le(in, 4), count = get_le(in, 4);
    if (!digest || !length || !count) return std::nullopt;
    cuts.turns.push_back(TurnCut{*digest, static_cast<uint32_t>(*length),
                                 static_cast<uint32_t>(ranges), static_cast<uint32_t>(*count)});
    ranges += *count;
  }
  if (ranges > in.size() / 9) return std::nullopt;
  cuts.ranges.reserve(ranges);
  for (const TurnCut& t : cuts.turns) {
    size_t last = 0;  // ranges of a turn are in order, inside it, not overlapping
    for (uint32_t k = 0; k < t.count; ++k) {
      std::optional<uint64_t> from = get_le(in, 4), to = get_le(in, 4), kind = get_le(in, 1);
      if (!from || !to || !kind || in.size() < *kind) return std::nullopt;
      if (*from < last || *to <= *from || *to > t.length) return std::nullopt;
      last = *to;
      cuts.ranges.push_back(Redaction{*from, *to, std::string(in.substr(0, *kind))});
      in.remove_prefix(*kind);
    }
  }
  if (!in.empty()) return std::nullopt;
  return cuts;
}

}  // namespace vorn
