// Search hits and quoted turns as they leave: a quote, a passage or an
// excerpt of a turn is cut from the turn as get_conversation's gate leaves it
// (the whole conversation through the outbound gate, recall/outbound), never
// from the stored turn, and never from the turn gated alone: cutting first
// would leave part of a credential behind the cut (a passage ending inside a
// token, an excerpt whose « » marks split one) where the gate no longer sees
// its shape, and a turn gated alone does not know what an earlier turn
// started (a private key pasted over two messages, an AWS key id whose
// secret stands alone in the next turn). vorn-mcp's tools and hook and the
// front end's search quote through this, so none of them shows more of a
// turn than get_conversation does.
//
// An OutboundTurns belongs to one request on its caller's thread, a
// ConversationSecrets to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "base/text/one_line.h"
#include "index/sessions.h"
#include "index/turns_stamp.h"
#include "recall/outbound/outbound.h"
#include "recall/search/search_hits.h"
#include "recall/search/secrets_record.h"

namespace vorn {

// Each conversation as get_conversation's gate sees it whole: where it
// replaces in each turn and the credentials it holds (secrets_record.h),
// kept from one request to the next while the conversation's rows are as
// they were (index/turns_stamp.h, session_turns_stamp: any change of its
// rows, by any program, is seen) so that a conversation is gated whole once,
// not for every request that quotes it. A conversation the index's record
// covers as it is now (made by the passes) is not read whole at all: a turn
// is read alone and cut as recorded. Any other is read and gated whole, as
// get_conversation does, and so is one whose turn is not the text recorded
// (it changed between the check and the read). Belongs to one thread.
class ConversationSecrets {
 public:
  // Those of every conversation in `ids` where not known: from the index's
  // record, else the turns read one conversation after the other on the
  // caller's connection and gated on a few threads side by side. With
  // `turns` (one for each id), a record is read for that turn alone
  // (read_secrets_record): a process that quotes a few turns once (the
  // prompt hook) holds nothing of the rest of a long conversation's record.
  void prepare(Db& db, const std::vector<std::string>& ids, std::span<const int64_t> turns = {});

  // A turn as read now, and as get_conversation shows it.
  struct QuotedTurn {
    std::string body;
    std::string shown;
  };
  // Turn `ord` of the conversation as it leaves; none when it is gone.
  std::optional<QuotedTurn> quote_turn(Db& db, const std::string& session_id, int64_t ord);

  // Text that is not a turn (a title of the conversation, a name) as it
  // leaves, with the conversation's credentials known.
  std::string quote(Db& db, const std::string& session_id, std::string_view text);
  // Forgets what was checked during a request (the next one checks the
  // stamps again).
  void end_request();
  // How many conversations were read whole so far.
  size_t read_whole() const { return read_whole_; }

 private:
  struct Entry {
    std::optional<TurnsStamp> stamp;  // none: not to be kept past the request
    std::string file;                 // the index file it is of
    SecretsRecord record;             // the index's, or made here
    bool checked = false;             // during this request
    uint64_t used = 0;
  };
  // The conversation's entry when it still holds, first checked in a request
  // against the conversation's stamp; an entry that no longer holds is
  // forgotten (null).
  Entry* up_to_date_entry(Db& db, const std::string& session_id);
  // An entry made from the index's record, when it covers the conversation as
  // it is; none otherwise.
  std::optional<Entry> entry_from_record(Db& db, const std::string& session_id,
                                         const std::optional<TurnsStamp>& stamp,
                                         std::optional<int64_t> turn = std::nullopt);
  // The conversation read whole in one state of the index and gated, its
  // entry kept; with its turns as read, or none when they cannot be read.
  std::optional<std::vector<Turn>> read_whole(Db& db, const std::string& session_id);
  void evict();

  std::map<std::string, Entry, std::less<>> entries_;
  uint64_t clock_ = 0;
  size_t read_whole_ = 0;
};

// The turns that the hits of one request quote, each read alone, with the
// credentials the whole conversation holds (`secrets`, kept across requests
// when given; else for this request only).
class OutboundTurns {
 public:
  explicit OutboundTurns(Db& db, ConversationSecrets* secrets = nullptr)
      : db_(db), secrets_(secrets ? secrets : &own_) {}
  ~OutboundTurns() { secrets_->end_request(); }
  OutboundTurns(const OutboundTurns&) = delete;
  OutboundTurns& operator=(const OutboundTurns&) = delete;

  // Finds the credentials of these conversations ahead (the hits' own).
  void prepare(const std::vector<SearchHit>& hits);

  // The turn's body as it leaves; none when it is gone.
  std::optional<std::string> turn(const std::string& session_id, int64_t ord);

  // A title of the conversation, with its credentials replaced.
  std::string title(const std::string& session_id, std::string_view title);

  // Makes the hit's passage, and its snippet for the query, from the turn as
  // it leaves; false when the turn is gone. A turn that holds
  // nothing to replace keeps the search's own passage and excerpt.
  bool redact_hit(SearchHit& hit, std::string_view query);

 private:
  Db& db_;
  ConversationSecrets own_;
  ConversationSecrets* secrets_;
};

}  // namespace vorn
