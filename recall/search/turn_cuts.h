// Where the outbound gate replaces in each turn of a conversation gated
// whole, as get_conversation gates it, so that any quote of a turn (a
// snippet, a passage, the hook's recall, a turn read alone) can be cut from
// that turn exactly as the gated whole shows it: what one turn starts and
// another ends (a private key pasted over two messages, an AWS secret alone
// in the turn after its key id) is then hidden in every quote as it is in
// the conversation, at the cost of reading the turn.
//
// The cuts hold positions, kinds and a keyed digest of each turn's text,
// never a credential: a copy of them shows where something was replaced,
// not what. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/siphash.h"
#include "index/sessions.h"
#include "recall/outbound/redact.h"

namespace vorn {

// A conversation as vorn-mcp's get_conversation gives it, before the gate:
// each turn as "{role}:\n{body}", a blank line between two.
std::string conversation_text(const std::vector<Turn>& turns);

// One turn's share of the cuts: the keyed digest and length of the text the
// cuts were found in (a turn read later is cut only when it is that text),
// and its ranges, ranges[first, first + count) of ConversationCuts.
struct TurnCut {
  uint64_t digest = 0;
  uint32_t length = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  bool operator==(const TurnCut&) const = default;
};

// Every turn's cuts, in turn order; each range in the bytes of its turn's
// text. A range of the whole that runs over a turn's edge is cut at the edge
// and keeps its kind: the turn shows the mark where it lost its part.
struct ConversationCuts {
  std::vector<TurnCut> turns;
  std::vector<Redaction> ranges;
  // The turn turns[0] is of, and whether they are those of every turn: cuts
  // read for one turn (decode_turn_cuts) hold that turn's alone.
  int64_t first_turn = 0;
  bool every_turn = true;
  bool operator==(const ConversationCuts&) const = default;
};

// The conversation gated whole (find_redactions over conversation_text),
// its ranges shared out to the turns. `secrets`, when given, gets what
// find_secrets finds in the whole text.
ConversationCuts cut_conversation(const std::vector<Turn>& turns, const SipKey& key,
                                  std::vector<FoundSecret>* secrets = nullptr);

// Turn `ord` as the gated whole shows it, given its text as read now; none
// when there is no such turn in the cuts or `body` is not the text they
// were found in (the turn changed since).
std::optional<std::string> cut_turn(const ConversationCuts& cuts, const SipKey& key, int64_t ord,
                                    std::string_view body);

// The text with each range replaced by "[redacted: <kind>]", or taken out
// when its kind is empty. Ranges in order, not overlapping, inside the text.
std::string apply_redactions(std::string_view text, std::span<const Redaction> ranges);

// The cuts as bytes for the index's record, and back; none when the bytes
// are not cuts of this form.
std::string encode_cuts(const ConversationCuts& cuts);
std::optional<ConversationCuts> decode_cuts(std::string_view bytes);

// Reads `n` bytes of an encoding from byte `at` into `out`; false when it
// cannot.
using CutsReader = std::function<bool(size_t at, size_t n, char* out)>;

// Turn `ord`'s cuts alone from the `size` bytes of an encoding that `read`
// gives, read front to back a stretch at a time: the whole checked as
// decode_cuts checks it, but nothing kept of the other turns (a long
// conversation's cuts hold a few bytes for each of its turns, which a process
// quoting one turn need not hold). Without such a turn, the cuts hold none.
// None when decode_cuts would refuse the bytes, or a read fails.
std::optional<ConversationCuts> decode_turn_cuts(size_t size, const CutsReader& read, int64_t ord);

}  // namespace vorn
