// The capture channel's message: what the capture script in the assistant
// window sends when it has read the conversation on the page, and the checks
// it passes before anything is stored. Pure and thread-safe.
//
// A message is the JSON text of a `Conversation`: an object with the text
// members "source", "title", "url" and "text" (other members ignored; one of
// the four given twice is refused), or an array of the four texts in that
// order. It is accepted only when
//  - it is at most kMaxCaptureMessageBytes long,
//  - its source is the assistant the window was opened for,
//  - the page the window shows is on that assistant's site (host checked),
//  - and the address it names is on that site too.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "capture/pages/live_page.h"
#include "shell/assistants/web_assistants.h"

namespace vorn::shell {

// A long conversation is a few hundred kilobytes of text; a message far over
// that is no page read by the script.
inline constexpr size_t kMaxCaptureMessageBytes = 4 * 1024 * 1024;

// The record in a message; none when it is not one.
std::optional<Conversation> parse_capture_message(std::string_view message);

// The record, when the message passes every check; none otherwise (dropped
// without a trace). `window_assistant` is the assistant the window was opened
// for; `window_page` the address of the page the window shows.
std::optional<Conversation> accept_capture_message(std::string_view message, const WebAssistant& window_assistant,
                                                   std::string_view window_page);

}  // namespace vorn::shell
