// Every event the application sends its pages or listens for, with each
// payload's exact JSON form (compact, keys in the order given). Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// Emitted to the pages.
inline constexpr std::string_view kFoundEvent = "vorn:found";
inline constexpr std::string_view kGrabbedEvent = "vorn:grabbed";
inline constexpr std::string_view kCarriedEvent = "vorn:carried";
inline constexpr std::string_view kBriefedEvent = "vorn:briefed";
inline constexpr std::string_view kChangedEvent = "vorn:changed";
inline constexpr std::string_view kStoppedEvent = "vorn:stopped";
inline constexpr std::string_view kDeepLinkEvent = "deep-link";
inline constexpr std::string_view kShortcutPillEvent = "shortcut-pill";
inline constexpr std::string_view kCapturedEvent = "captured";
// true when nobody has touched the computer for a while, false when someone
// does again: what only moves for the eye may then be drawn less often.
inline constexpr std::string_view kRestingEvent = "vorn:resting";
// true when the pill has been made the picker, false when it is made the dot
// again: the page takes its form from this, not from its width, which a text
// scale zooms (at 200 % the 560 points of the picker are 280 CSS pixels).
inline constexpr std::string_view kPillExpandedEvent = "vorn:expanded";
// Listened for inside the application.
inline constexpr std::string_view kAssistantConversationEvent = "assistant:conversation";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

inline constexpr const char* kNullPayload = "null";

// Titles and projects in payloads go through the outbound gate
// (recall/outbound/outbound.h), as every answer to the pages does.

// "vorn:found": {"source":…,"title":…,"firstTime":…}.
std::string found_payload(std::string_view source, std::string_view title, bool first_time);
// "vorn:stopped": {"session_id":…,"source":…,"title":…,"project":…}.
std::string stopped_payload(std::string_view session_id, std::string_view source,
                            std::string_view title, std::string_view project);
// A JSON string: "vorn:grabbed" (the display title), "vorn:carried" and
// "vorn:briefed" (a source id), "captured" (a page title).
std::string text_payload(std::string_view text);
// "deep-link": the addresses as a JSON array of strings, in order.
std::string url_list_payload(const std::vector<std::string>& urls);

// The title "vorn:grabbed" carries: the conversation's title trimmed, else its
// last prompt trimmed, else "your last conversation"; through the outbound
// gate before it is cut: over 48 characters it is cut to 48 followed by "…".
std::string grabbed_title(std::string_view title, std::string_view last_prompt);

}  // namespace vorn::shell
