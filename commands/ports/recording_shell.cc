/*
 * Each operation takes the one mutex, appends its name and text arguments to the call log, then
 * returns the answer set beforehand. Setters share that mutex, so a test may change answers while
 * pool threads are calling in. Focused addresses are handed out front to back, but the last one
 * queued stays and answers every later call.
 */
#include "commands/ports/recording_shell.h"

namespace vorn::commands {

std::vector<RecordingShell::Call> RecordingShell::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void RecordingShell::set_carry_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mu_);
  carry_ = std::move(result);
}

void RecordingShell::set_open_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mu_);
  open_ = std::move(result);
}

void RecordingShell::queue_focused_address(std::optional<std::string> address) {
  std::lock_guard lock(mu_);
  focused_.push_back(std::move(address));
}

void RecordingShell::set_paste_result(bool typed) {
  std::lock_guard lock(mu_);
  paste_ = typed;
}

// Takes no lock itself because every caller already holds mu_, and locking the non-recursive mutex
// again here would deadlock.
void RecordingShell::record(std::string op, std::vector<std::string> args) {
  calls_.push_back({std::move(op), std::move(args)});
}

std::expected<void, std::string> RecordingShell::carry_into_assistant_window(
    std::string_view assistant, std::string_view text) {
  std::lock_guard lock(mu_);
  record("carry_into_assistant_window", {std::string(assistant), std::string(text)});
  return carry_;
}

std::expected<void, std::string> RecordingShell::open_in_browser(std::string_view assistant) {
  std::lock_guard lock(mu_);
  record("open_in_browser", {std::string(assistant)});
  return open_;
}

std::optional<std::string> RecordingShell::focused_page_address() {
  std::lock_guard lock(mu_);
  record("focused_page_address", {});
  if (focused_.empty()) return std::nullopt;
  std::optional<std::string> next = focused_.front();
  // Popping only while more than one entry remains keeps the last one as the standing answer:
  // queue A then B and the calls get A, B, B, B.
  if (focused_.size() > 1) focused_.pop_front();
  return next;
}

bool RecordingShell::paste_text(std::string_view text) {
  std::lock_guard lock(mu_);
  record("paste_text", {std::string(text)});
  return paste_;
}

void RecordingShell::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(mu_);
  record("notify", {std::string(title), std::string(body)});
}

void RecordingShell::expand_pill() {
  std::lock_guard lock(mu_);
  record("expand_pill", {});
}

}  // namespace vorn::commands
