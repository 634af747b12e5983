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
  if (ord < cuts.first_turn || static_cast<uint64_t>(ord - cuts.first_turn) >= cuts.turns.size())
    return std::nullopt;
  const TurnCut& turn = cuts.turns[ord - cuts.first_turn];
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

namespace {

// The bytes of an encoding read front to back from a place in it, a
// stretch at a time.
class CutsCursor {
 public:
  CutsCursor(const CutsReader& read, size_t size, size_t at) : read_(read), size_(size), at_(at) {}

  // The next `bytes` bytes as an integer; none past the end.
  std::optional<uint64_t> le(int bytes) {
    std::string_view in;
    if (!take(static_cast<size_t>(bytes), in)) return std::nullopt;
    return get_le(in, bytes);
  }
  // The next `n` bytes into `out` (when given); false past the end.
  bool text(size_t n, std::string* out) {
    while (n > 0) {
      std::string_view in;
      size_t step = std::min(n, kStretch);
      if (!take(step, in)) return false;
      if (out) out->append(in);
      n -= step;
    }
    return true;
  }
  bool at_end() const { return at_ == size_ && used_ == held_.size(); }

 private:
  static constexpr size_t kStretch = size_t{16} << 10;

  bool take(size_t n, std::string_view& out) {
    if (held_.size() - used_ < n) {
      held_.erase(0, used_);
      used_ = 0;
      size_t more = std::min(std::max(kStretch, n), at_ < size_ ? size_ - at_ : 0);
      if (held_.size() + more < n) return false;
      size_t had = held_.size();
      held_.resize(had + more);
      if (!read_(at_, more, held_.data() + had)) return false;
      at_ += more;
    }
    out = std::string_view(held_).substr(used_, n);
    used_ += n;
    return true;
  }

  const CutsReader& read_;
  size_t size_;
  size_t at_;  // of the first byte not yet read into `held_`
  std::string held_;
  size_t used_ = 0;
};

// The cuts of every turn, or of turn `only` alone, read from the encoding;
// the whole checked either way.
std::optional<ConversationCuts> walk_cuts(size_t size, const CutsReader& read,
                                          std::optional<int64_t> only) {
  CutsCursor table(read, size, 0);
  std::optional<uint64_t> turns = table.le(4);
  if (!turns || *turns > size / 16) return std::nullopt;
  // The turns' ranges follow all the turns, in the same order.
  CutsCursor ranges(read, size, 4 + *turns * 16);
  ConversationCuts cuts;
  if (only) {
    cuts.first_turn = *only;
    cuts.every_turn = false;
  } else {
    cuts.turns.reserve(*turns);
  }
  for (uint64_t i = 0; i < *turns; ++i) {
    std::optional<uint64_t> digest = table.le(8), length = table.le(4), count = table.le(4);
    if (!digest || !length || !count) return std::nullopt;
    const bool kept = !only || static_cast<int64_t>(i) == *only;
    if (kept)
      cuts.turns.push_back(TurnCut{*digest, static_cast<uint32_t>(*length),
                                   static_cast<uint32_t>(cuts.ranges.size()),
                                   static_cast<uint32_t>(*count)});
    size_t last = 0;  // ranges of a turn are in order, inside it, not overlapping
    for (uint64_t k = 0; k < *count; ++k) {
      std::optional<uint64_t> from = ranges.le(4), to = ranges.le(4), kind = ranges.le(1);
      if (!from || !to || !kind) return std::nullopt;
      if (*from < last || *to <= *from || *to > *length) return std::nullopt;
      last = *to;
      std::string text;
      if (!ranges.text(*kind, kept ? &text : nullptr)) return std::nullopt;
      if (kept) cuts.ranges.push_back(Redaction{*from, *to, std::move(text)});
    }
  }
  if (!ranges.at_end()) return std::nullopt;
  return cuts;
}

}  // namespace

std::optional<ConversationCuts> decode_cuts(std::string_view in) {
  return walk_cuts(in.size(), [in](size_t at, size_t n, char* out) {
    in.copy(out, n, at);
    return true;
  }, std::nullopt);
}

std::optional<ConversationCuts> decode_turn_cuts(size_t size, const CutsReader& read,
                                                 int64_t ord) {
  return walk_cuts(size, read, ord);
}

}  // namespace vorn
