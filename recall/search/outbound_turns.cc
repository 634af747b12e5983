#include "recall/search/outbound_turns.h"

#include "recall/search/text_excerpt.h"

namespace vorn {

std::string conversation_text(const std::vector<Turn>& turns) {
  std::string text;
  for (const Turn& t : turns) {
    if (!text.empty()) text += "\n\n";
    text += t.role + ":\n" + t.body;
  }
  return text;
}

OutboundTurns::Conversation& OutboundTurns::conversation(const std::string& session_id) {
  auto it = conversations_.find(session_id);
  if (it == conversations_.end()) {
    Conversation c;
    c.turns = session_messages(db_, session_id);
    c.secrets = find_secrets(conversation_text(c.turns));
    it = conversations_.emplace(session_id, std::move(c)).first;
  }
  return it->second;
}

std::optional<std::string> OutboundTurns::turn(const std::string& session_id, int64_t ord) {
  Conversation& c = conversation(session_id);
  if (ord < 0 || static_cast<size_t>(ord) >= c.turns.size()) return std::nullopt;
  return outbound_quote(c.turns[static_cast<size_t>(ord)].body, c.secrets);
}

std::string OutboundTurns::title(const std::string& session_id, std::string_view title) {
  return outbound_quote(title, conversation(session_id).secrets);
}

bool OutboundTurns::redact_hit(SearchHit& hit, std::string_view query) {
  Conversation& c = conversation(hit.session_id);
  if (hit.ord < 0 || static_cast<size_t>(hit.ord) >= c.turns.size()) return false;
  const std::string& body = c.turns[static_cast<size_t>(hit.ord)].body;
  std::string shown = outbound_quote(body, c.secrets);
  if (shown == body) return true;
  // The passage is cut from the shown text at the window the search cut it
  // from (the first, or the second when it is not the first's).
  int64_t window = passage_window(body, 0) == hit.passage ? 0 : 1;
  bool excerpt = hit.snippet != hit.passage;
  hit.passage = passage_window(shown, window);
  // The excerpt of the shown text, when its words are still there: a word
  // that stood only inside a credential is gone with it.
  std::optional<std::string> made = excerpt ? text_excerpt(shown, query) : std::nullopt;
  hit.snippet = made ? *made : hit.passage;
  return true;
}

}  // namespace vorn
