/*
 * Builds the exact JSON payload strings of the page events and the title "vorn:grabbed" carries.
 * Objects use `ordered_json`, so keys come out in the order they are set; titles and projects pass
 * through `outbound_quote`, while sources and session ids go in unchanged.
 */
#include "shell/events/event_catalogue.h"

#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "recall/outbound/outbound.h"

namespace vorn::shell {

std::string found_payload(std::string_view source, std::string_view title, bool first_time) {
  ordered_json p = ordered_json::object();
  p["source"] = std::string(source);
  p["title"] = outbound_quote(title);
  p["firstTime"] = first_time;
  return json_dump(p);
}

std::string stopped_payload(std::string_view session_id, std::string_view source,
                            std::string_view title, std::string_view project) {
  ordered_json p = ordered_json::object();
  p["session_id"] = std::string(session_id);
  p["source"] = std::string(source);
  p["title"] = outbound_quote(title);
  p["project"] = outbound_quote(project);
  return json_dump(p);
}

std::string text_payload(std::string_view text) { return json_dump(json(std::string(text))); }

std::string url_list_payload(const std::vector<std::string>& urls) {
  json list = json::array();
  for (const std::string& u : urls) list.push_back(u);
  return json_dump(list);
}

std::string grabbed_title(std::string_view title, std::string_view last_prompt) {
  // Shown in a notification and to the pages: cut from the title as it
  // leaves, so a cut never leaves part of a credential behind.
  std::string gated_title = outbound_quote(title);
  // Declared outside the `if` because `chosen` may view into it and must stay valid to the end.
  std::string gated_prompt;
  std::string_view chosen = trim_unicode(gated_title);
  if (chosen.empty()) {
    gated_prompt = outbound_quote(last_prompt);
    chosen = trim_unicode(gated_prompt);
  }
  if (chosen.empty()) return "your last conversation";
  // Counts characters, not bytes: 48 "é" (96 bytes) are kept whole, while 49 "b" become 48 "b"
  // followed by "…".
  if (char_count(chosen) <= 48) return std::string(chosen);
  return std::string(first_chars(chosen, 48)) + "…";
}

}  // namespace vorn::shell
