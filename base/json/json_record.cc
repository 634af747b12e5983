/*
 * Parses a document with a parser callback that filters the top-level members of an object against
 * the list `members`. Each top-level key is looked up in that list. An unlisted key has its value
 * dropped, and a listed key seen a second time flags the document. Nesting past kMaxJsonDepth also
 * flags it. Both flags are checked after parsing.
 */
#include "base/json/json_record.h"

#include <string>
#include <vector>

namespace vorn {

std::optional<json> parse_json_record(std::string_view text, std::span<const std::string_view> members) {
  if (json_text_has_nul(text)) return std::nullopt;
  bool duplicate = false;
  bool too_deep = false;
  std::vector<bool> seen(members.size(), false);
  json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth is as the library's callback reports it; once the limit is passed, the document is
    // refused.
    if (depth > kMaxJsonDepth) too_deep = true;
    if (duplicate || too_deep) return false;
    // Only keys of the outermost object are filtered; nested keys and other events pass through.
    if (event != json::parse_event_t::key || depth != 1 || !parsed.is_string()) return true;
    const std::string& key = parsed.get_ref<const std::string&>();
    for (size_t k = 0; k < members.size(); k++) {
      if (key != members[k]) continue;
      if (seen[k]) duplicate = true;
      seen[k] = true;
      return !duplicate;
    }
    // For a key event, false makes the parser drop that member's value.
    return false;  // not a member of the record: skip its value
  };
  json v = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (duplicate || too_deep || v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace vorn
