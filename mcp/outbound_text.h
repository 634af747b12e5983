// Text that leaves the machine through vorn-mcp passes through secret
// redaction first, as handovers do. Whole documents (a conversation, a thread,
// a project memory) carry the redaction note at the top, naming the document;
// short quotes (a search snippet, a recalled turn, a title) only show the
// inline "[redacted: <kind>]" marks, since a note per quote would bury them.
// A quote from a turn is cut from the turn as get_conversation shows it, so
// no exit of vorn-mcp shows more of a turn than that.
//
// The free functions are pure and thread-safe; an OutboundTurns belongs to one
// request on the server's thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "base/text/one_line.h"
#include "index/sessions.h"
#include "recall/handover/redact.h"
#include "recall/search/search_hits.h"

namespace vorn {

// The document with credentials replaced and, when any were, the note in front.
std::string redact_document(std::string_view text, std::string_view what);

// The quote with credentials replaced, without a note; values in `known`
// (found in the rest of the text it is quoted from) are replaced too.
std::string redact_quote(std::string_view text, const std::vector<FoundSecret>& known = {});

// A conversation as get_conversation gives it, before redaction: each turn as
// "{role}:\n{body}", a blank line between two.
std::string conversation_text(const std::vector<Turn>& turns);

// The credentials each conversation holds, found in its text as
// get_conversation shows it, kept from one request to the next while the
// conversation's turns are as they were (index/sessions.h,
// session_turns_stamp: a rewrite, an appended turn or one taken away is
// seen; turns are never changed where they lie) so that a conversation is
// read whole once, not for every request that quotes it. A conversation
// whose turns cannot be stamped is read again each time. Belongs to one
// thread (the server's).
class ConversationSecrets {
 public:
  // Those of every conversation in `ids` found anew where not known: the
  // texts read one after the other on the caller's connection, searched on
  // a few threads side by side.
  void prepare(Db& db, const std::vector<std::string>& ids);
  // Those of one conversation (found when not known).
  const std::vector<FoundSecret>& of(Db& db, const std::string& session_id);
  // Forgets what was checked during a request (the next one checks the
  // stamps again).
  void end_request();

 private:
  struct Entry {
    std::optional<std::string> stamp;  // none: not to be kept past the request
    std::vector<FoundSecret> secrets;
    bool checked = false;  // during this request
    uint64_t used = 0;
  };
  Entry* known(Db& db, const std::string& session_id);
  void evict();

  std::map<std::string, Entry, std::less<>> entries_;
  uint64_t clock_ = 0;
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

  // The turn's body as get_conversation shows it; none when it is gone.
  std::optional<std::string> turn(const std::string& session_id, int64_t ord);

  // A title of the conversation, with its credentials replaced.
  std::string title(const std::string& session_id, std::string_view title);

  // Makes the hit's passage, and its snippet for the query, from the turn as
  // get_conversation shows it; false when the turn is gone. A turn that holds
  // nothing to replace keeps the search's own passage and excerpt.
  bool redact_hit(SearchHit& hit, std::string_view query);

 private:
  Db& db_;
  ConversationSecrets own_;
  ConversationSecrets* secrets_;
};

}  // namespace vorn
