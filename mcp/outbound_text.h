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

// The turns that the hits of one request quote, read once per conversation,
// with the credentials the whole conversation holds.
class OutboundTurns {
 public:
  explicit OutboundTurns(Db& db) : db_(db) {}

  // The turn's body as get_conversation shows it; none when it is gone.
  std::optional<std::string> turn(const std::string& session_id, int64_t ord);

  // A title of the conversation, with its credentials replaced.
  std::string title(const std::string& session_id, std::string_view title);

  // Makes the hit's passage, and its snippet for the query, from the turn as
  // get_conversation shows it; false when the turn is gone. A turn that holds
  // nothing to replace keeps the search's own passage and excerpt.
  bool redact_hit(SearchHit& hit, std::string_view query);

 private:
  struct Conversation {
    std::vector<Turn> turns;
    std::vector<FoundSecret> secrets;
  };
  Conversation& conversation(const std::string& session_id);

  Db& db_;
  std::map<std::string, Conversation, std::less<>> conversations_;
};

}  // namespace vorn
