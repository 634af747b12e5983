// Search hits and quoted turns as they leave: a quote, a passage or an
// excerpt of a turn is cut from the turn as it goes through the outbound gate
// (recall/outbound/outbound.h), with the credentials of the whole
// conversation known, never from the stored turn. Cutting first would leave
// part of a credential behind the cut (a passage ending inside a token, an
// excerpt whose « » marks split one) where the gate no longer sees its
// shape. vorn-mcp's tools and hook and the front end's search quote through
// this, so none of them shows more of a turn than get_conversation does.
//
// conversation_text is pure and thread-safe, search_new_turns runs on the
// caller's connection; an OutboundTurns belongs to one
// request on its caller's thread, a ConversationSecrets to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// A conversation as vorn-mcp's get_conversation gives it, before the gate:
// each turn as "{role}:\n{body}", a blank line between two.
std::string conversation_text(const std::vector<Turn>& turns);

// What the turns a conversation gained since it was stamped `before` hold:
// the credentials found in them, whether their text reaches past its end, and
// its length in bytes.
struct NewTurnsSearch {
  std::vector<FoundSecret> secrets;
  bool reaches_past_its_end = false;
  size_t bytes = 0;
};
// The search of a conversation's new turns alone, which finds what a search
// of its whole text adds to one of the text before them: only when, stamped
// `now`, it only grew since `before`, and the text before them does not reach
// past its end (`before_reaches`). None otherwise, or when the new turns
// cannot be read as the stamp says (the whole text is then searched).
std::optional<NewTurnsSearch> search_new_turns(Db& db, const std::string& session_id,
                                               const TurnsStamp& before, bool before_reaches,
                                               const TurnsStamp& now);

// The credentials each conversation holds, found in its text as
// get_conversation shows it, kept from one request to the next while the
// conversation's turns are as they were (index/turns_stamp.h,
// session_turns_stamp: a rewrite, an appended turn or one taken away is
// seen; turns are never changed where they lie) so that a conversation is
// read whole once, not for every request that quotes it. A conversation
// that only grew has its new turns searched and their credentials added:
// the search goes line by line, and carries nothing from one turn to the
// next but a private key's block and an AWS key id's reach of three lines,
// so this gives what searching it whole would, unless the earlier text
// reaches past its end so (it is then searched whole). A conversation whose
// turns cannot be stamped is read again each time.
//
// A conversation the index's record covers (secrets_record.h, made by the
// passes) is not read at all: its credentials are looked up by digest in
// each text quoted from it; one the record covers up to fewer turns, having
// only grown since, has just its new turns searched, as above. Belongs to
// one thread.
class ConversationSecrets {
 public:
  // Those of every conversation in `ids` found anew where not known: from
  // the index's record, else the texts read one after the other on the
  // caller's connection and searched on a few threads side by side.
  void prepare(Db& db, const std::vector<std::string>& ids);
  // The text (a turn or a title of the conversation) as it leaves, with the
  // conversation's credentials known (found when not known).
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
    // Found in the text read here (after the record's, when there is one).
    std::vector<FoundSecret> secrets;
    std::optional<SecretsRecord> record;  // the index's, of the turns it covers
    bool reaches_past_its_end = false;    // the text bears on how what follows it is read
    bool checked = false;                 // during this request
    uint64_t used = 0;
  };
  // The conversation's entry when it still holds, first checked in a request
  // against the conversation's stamp and brought up to date when the
  // conversation only grew (its new turns searched); an entry that no longer
  // holds is forgotten (null).
  Entry* up_to_date_entry(Db& db, const std::string& session_id);
  // An entry made from the index's record, when it covers the conversation as
  // it is or as it was before it grew (its new turns then searched); none
  // otherwise.
  std::optional<Entry> entry_from_record(Db& db, const std::string& session_id,
                                         const std::optional<TurnsStamp>& stamp);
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
