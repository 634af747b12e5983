/*
 * Turns a capture message into a Conversation, read from either a keyed object or a four-element
 * array. The message is accepted only after checks on its size, the window's page, its source and
 * its address against the window's assistant.
 */
#include "shell/assistants/capture_message.h"

#include "base/json/json_record.h"

namespace vorn::shell {
namespace {

constexpr std::string_view kMembers[4] = {"source", "title", "url", "text"};

}  // namespace

std::optional<Conversation> parse_capture_message(std::string_view message) {
  std::optional<json> parsed = parse_json_record(message, kMembers);
  if (!parsed) return std::nullopt;
  const json& v = *parsed;
  std::string values[4];
  // An object is read by member name and an array by position. Any other shape, an array of
  // another length, a missing member or a non-string value refuses the whole message.
  for (size_t k = 0; k < 4; k++) {
    const json* member = nullptr;
    if (v.is_object()) {
      member = json_member(v, kMembers[k]);
    } else if (v.is_array() && v.size() == 4) {
      member = &v[k];
    }
    if (!member || !member->is_string()) return std::nullopt;
    values[k] = member->get<std::string>();
  }
  return Conversation{std::move(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3])};
}

std::optional<Conversation> accept_capture_message(std::string_view message, const WebAssistant& window_assistant,
                                                   std::string_view window_page) {
  // The size and window-page checks run before parsing, so an oversized message or a foreign page
  // is never parsed.
  if (message.size() > kMaxCaptureMessageBytes) return std::nullopt;
  if (!is_page_of(window_assistant, window_page)) return std::nullopt;
  std::optional<Conversation> page = parse_capture_message(message);
  if (!page) return std::nullopt;
  if (page->source != window_assistant.id || !is_page_of(window_assistant, page->url)) return std::nullopt;
  return page;
}

}  // namespace vorn::shell
