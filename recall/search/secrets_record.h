// The index's record of the credentials each conversation holds, as a search
// of its whole text finds them (find_secrets over conversation_text), made
// where the passes run so that a process quoting one turn of a conversation
// does not read the whole of it to gate that turn.
//
// It holds no credential. Each value is kept as its keyed digest
// (SipHash-2-4 under a random key of the record's own) with its length and
// kind; a quote finds the values that stand in the text it gates by taking
// the digest of every whole token of a recorded length there (the gate's
// lookup, recall/outbound/redact.h). A copy of the index file's table thus
// lists no credential to anyone who reads it, and a value can be confirmed
// only by someone who has it already and the record's key.
//
// A record is of the conversation's turns as its stamp (index/sessions.h,
// TurnsStamp) says; the readers use it only while the stamp is current, or
// add what the turns appended since hold when the conversation only grew.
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
  // The text bears on how turns appended to it are read (the outbound gate's
  // reaches_past_its_end; the column `reaches_on`).
  bool reaches_past_its_end = false;
  SipKey key{};
  std::vector<RecordedSecret> found;
};

// A record with a new random key and nothing found; none when no random key
// can be had.
std::optional<SecretsRecord> new_secrets_record(const TurnsStamp& stamp);

// Adds the values not recorded yet, in order.
void add_to_record(SecretsRecord& record, const std::vector<FoundSecret>& found);

// The recorded values that stand in the text as whole tokens (no ASCII
// letter or digit right before or after them), each once, in the order they
// first stand there.
std::vector<FoundSecret> recorded_in(const SecretsRecord& record, std::string_view text);

// The conversation's record; none when there is none, it cannot be read or
// its form is not this one.
std::optional<SecretsRecord> read_secrets_record(Db& db, std::string_view session_id);

// Replaces the conversation's record.
bool write_secrets_record(Db& db, std::string_view session_id, const SecretsRecord& record);

}  // namespace vorn
