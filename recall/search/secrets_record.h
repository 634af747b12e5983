// The index's record of each conversation as the outbound gate sees it whole
// (conversation_text, as get_conversation gates it): where it replaces in
// each turn (turn_cuts.h), and the credentials a search of the whole text
// finds (find_secrets). Made where the passes run, so that a process quoting
// one turn of a conversation cuts it as get_conversation shows it at the
// cost of reading that turn alone, and gates a title or other text with the
// conversation's credentials known.
//
// It holds no credential. Each value is kept as its keyed digest
// (SipHash-2-4 under a random key of the record's own) with its length and
// kind; a quote finds the values that stand in the text it gates by taking
// the digest of every whole token of a recorded length there (the gate's
// lookup, recall/outbound/redact.h). A copy of the index file's table thus
// lists no credential to anyone who reads it, and a value can be confirmed
// only by someone who has it already and the record's key.
//
// A record is of the conversation's turns as its stamp (index/turns_stamp.h,
// TurnsStamp) says; the readers use it only while the stamp is current (any
// change of the conversation's rows, a turn appended included, has it gated
// whole again), and cut a turn only when its text is the one recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "base/text/siphash.h"
#include "index/turns_stamp.h"
#include "recall/outbound/redact.h"
#include "recall/search/turn_cuts.h"

namespace vorn {

struct RecordedSecret {
  uint64_t digest = 0;
  uint32_t length = 0;  // bytes
  std::string kind;
  // Whether the value is graphic ASCII alone (no blank, control or other
  // character): such a value is looked for only in runs of those bytes.
  bool graphic_ascii = false;
};

struct SecretsRecord {
  TurnsStamp stamp;
  SipKey key{};
  std::vector<RecordedSecret> found;
  // Where the gate replaces in each turn; none in a record an earlier build
  // wrote (such a record is made again).
  std::optional<ConversationCuts> cuts;
};

// A record with a new random key and nothing found; none when no random key
// can be had.
std::optional<SecretsRecord> new_secrets_record(const TurnsStamp& stamp);

// The record of a conversation's turns as they are at `stamp`: gated whole,
// its credentials found; none when no random key can be had.
std::optional<SecretsRecord> record_of_turns(const std::vector<Turn>& turns,
                                             const TurnsStamp& stamp);

// Turn `ord` of the recorded conversation as get_conversation shows it, given
// its text as read now; none when the record has no cuts or the turn's text
// is not the one recorded.
std::optional<std::string> recorded_turn(const SecretsRecord& record, int64_t ord,
                                         std::string_view body);

// Adds the values not recorded yet, in order.
void add_to_record(SecretsRecord& record, const std::vector<FoundSecret>& found);

// The recorded values that stand in the text as whole tokens (bounded as
// the gate's repeat hunt bounds them, credential::at_token_boundary), each
// once, in the order they first stand there.
std::vector<FoundSecret> recorded_in(const SecretsRecord& record, std::string_view text);

// The conversation's record; none when there is none, it cannot be read or
// its form is not this one. With `turn`, its cuts are those of that turn
// alone (decode_turn_cuts), read from the index a stretch at a time: such a
// record is for quoting that turn, and is never written.
std::optional<SecretsRecord> read_secrets_record(Db& db, std::string_view session_id,
                                                 std::optional<int64_t> turn = std::nullopt);

// Replaces the conversation's record; false, writing nothing, for a record
// whose cuts are one turn's.
bool write_secrets_record(Db& db, std::string_view session_id, const SecretsRecord& record);

}  // namespace vorn
