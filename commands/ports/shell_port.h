// What command bodies need of the desktop shell: the in-app assistant window,
// the default browser, the focused page, pasting, notifications and the pill.
// The shell implements it (marshalling window work to its main thread and
// waiting for it, so a body may call from any pool thread); RecordingShell
// (recording_shell.h) is the double for tests and the headless harness.
// Implementations must be thread-safe. Texts of errors are sentences for the
// person and reject the command that asked.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::commands {

class ShellPort {
 public:
  virtual ~ShellPort() = default;

  // Opens the in-app assistant window on that assistant's page (or reuses it)
  // and has the page put the text into its message box without sending it.
  // Whether the page found a message box is not known. The error texts reject
  // the command unchanged: "Vorn does not know that assistant." for an id
  // outside the assistant table, "The assistant window did not open.",
  // "Could not reach the assistant: {reason}", and those of opening the window.
  virtual std::expected<void, std::string> carry_into_assistant_window(std::string_view assistant,
                                                                       std::string_view text) = 0;
  // Opens the assistant's page in the person's default browser.
  virtual std::expected<void, std::string> open_in_browser(std::string_view assistant) = 0;
  // The address of the web page whose empty message field has the keyboard
  // focus; none when there is no such field or it cannot be read.
  virtual std::optional<std::string> focused_page_address() = 0;
  // Types the text into the focused field through the clipboard (whose
  // earlier text is put back); true when it was typed.
  virtual bool paste_text(std::string_view text) = 0;
  // Posts a desktop notification; failures are dropped.
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // Expands the pill into the picker when the pill window exists.
  virtual void expand_pill() = 0;
};

}  // namespace vorn::commands
