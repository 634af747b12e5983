// Search hits and quoted turns as they leave: a quote, a passage or an
// excerpt of a turn is cut from the turn as it goes through the outbound gate
// (recall/outbound/outbound.h), with the credentials of the whole
// conversation known, never from the stored turn. Cutting first would leave
// part of a credential behind the cut (a passage ending inside a token, an
// excerpt whose « » marks split one) where the gate no longer sees its
// shape. vorn-mcp's tools and hook and the front end's search quote through
// this, so none of them shows more of a turn than get_conversation does.
//
// conversation_text is pure and thread-safe; an OutboundTurns belongs to one
// request on its caller's thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "base/text/one_line.h"
#include "index/sessions.h"
#include "recall/outbound/outbound.h"
#include "recall/search/search_hits.h"

namespace vorn {

// A conversation as vorn-mcp's get_conversation gives it, before the gate:
// each turn as "{role}:\n{body}", a blank line between two.
std::string conversation_text(const std::vector<Turn>& turns);

// The turns that the hits of one request quote, read once per conversation,
// with the credentials the whole conversation holds.
class OutboundTurns {
 public:
  explicit OutboundTurns(Db& db) : db_(db) {}

  // The turn's body as it leaves; none when it is gone.
  std::optional<std::string> turn(const std::string& session_id, int64_t ord);

  // A title of the conversation, with its credentials replaced.
  std::string title(const std::string& session_id, std::string_view title);

  // Makes the hit's passage, and its snippet for the query, from the turn as
  // it leaves; false when the turn is gone. A turn that holds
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
