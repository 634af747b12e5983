// The assistant window's rules, apart from WebKit: opening an assistant in
// the window (made on first use, reused afterwards), carrying a text into its
// message box, and opening an assistant in the person's browser. The error
// texts are sentences for the person. Main thread (the browser: any thread).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch/url_opener.h"
#include "shell/assistants/web_assistants.h"

namespace vorn::shell {

inline constexpr const char* kUnknownAssistantText = "Vorn does not know that assistant.";
inline constexpr const char* kBadAddressText = "That assistant has an address Vorn cannot open.";
inline constexpr const char* kWindowDidNotOpenText = "The assistant window did not open.";

// "Could not open {name}: {reason}".
std::string could_not_open_text(std::string_view name, std::string_view reason);
// "Could not reach the assistant: {reason}".
std::string could_not_reach_text(std::string_view reason);

// What the rules need of the one window labelled "assistant".
class AssistantWindowOps {
 public:
  virtual ~AssistantWindowOps() = default;
  virtual bool exists() = 0;
  // Makes the window on the assistant's page, its capture script built for
  // that assistant; the shell's own words when it cannot.
  virtual std::expected<void, std::string> create(const WebAssistant& assistant) = 0;
  // Shows and focuses the window and loads the assistant's page in it; from
  // then on the window reads pages for that assistant. Failures are ignored.
  virtual void reuse(const WebAssistant& assistant) = 0;
  // Runs a script in the page the window shows, or, while a page is being
  // loaded, in that page once it has loaded; the shell's words when it cannot.
  virtual std::expected<void, std::string> run_in_page(const std::string& script) = 0;
};

// Whether an address is one the window can load (an absolute URL).
bool is_openable_address(std::string_view address);

std::expected<void, std::string> open_assistant_window(AssistantWindowOps& window,
                                                       const std::vector<WebAssistant>& assistants,
                                                       std::string_view id);

// Opens the window on the assistant and puts the text into its message box
// there, without sending it. Whether the page had a message box is not known.
std::expected<void, std::string> carry_into_assistant_window(AssistantWindowOps& window,
                                                             const std::vector<WebAssistant>& assistants,
                                                             std::string_view id, std::string_view text);

std::expected<void, std::string> open_in_browser(const std::vector<WebAssistant>& assistants,
                                                 std::string_view id, platform::UrlOpener& browser);

}  // namespace vorn::shell
