// The shell's double for tests and the headless harness: records every
// operation in order and answers what it was told to. Without instructions it
// answers as a machine without a desktop would: no window opens, nothing has
// the focus, nothing can be typed. Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "commands/ports/shell_port.h"

namespace vorn::commands {

class RecordingShell : public ShellPort {
 public:
  struct Call {
    std::string op;                 // the operation's name, e.g. "paste_text"
    std::vector<std::string> args;  // its text arguments, in order
  };

  std::vector<Call> calls() const;

  // Answers of the next operations (the last answer of the focus queue is
  // repeated once the queue is down to it).
  void set_carry_result(std::expected<void, std::string> result);
  void set_open_result(std::expected<void, std::string> result);
  void queue_focused_address(std::optional<std::string> address);
  void set_paste_result(bool typed);

  std::expected<void, std::string> carry_into_assistant_window(std::string_view assistant,
                                                               std::string_view text) override;
  std::expected<void, std::string> open_in_browser(std::string_view assistant) override;
  std::optional<std::string> focused_page_address() override;
  bool paste_text(std::string_view text) override;
  void notify(std::string_view title, std::string_view body) override;
  void expand_pill() override;

 private:
  void record(std::string op, std::vector<std::string> args);

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::expected<void, std::string> carry_ =
      std::unexpected(std::string("The assistant window did not open."));
  std::expected<void, std::string> open_ =
      std::unexpected(std::string("No browser to open it in."));
  std::deque<std::optional<std::string>> focused_;
  bool paste_ = false;
};

}  // namespace vorn::commands
