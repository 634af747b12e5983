// A Clipboard that keeps the files put on it, for tests. It can be told to
// refuse, to count a change made by another program, and that another
// program fetched (pasted, or kept in its history) what it holds. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/clipboard.h"

namespace vorn::platform {

class RecordingClipboard : public Clipboard {
 public:
  bool put_file(const std::string& path) override;
  int64_t change_count() override;
  bool put_text(std::string_view text) override;
  ClipboardContents contents() override;
  bool put_contents(const ClipboardContents& contents) override;
  int64_t text_fetches_by(ClientId client) override;

  // Later put_file calls fail (and change nothing) while set.
  void refuse(bool refusing);
  // Another program copied something.
  void change_elsewhere();
  // Another program copied these forms.
  void copy_elsewhere(ClipboardContents contents);
  // The program `by` fetched what the clipboard holds: what it got; counted
  // when the clipboard holds a text of put_text.
  ClipboardContents fetch(ClientId by);
  std::vector<std::string> files() const;
  // Every write that was taken, as the contents it left.
  std::vector<ClipboardContents> writes() const;

 private:
  mutable std::mutex mu_;
  bool refusing_ = false;
  int64_t changes_ = 0;
  std::vector<std::string> files_;
  ClipboardContents contents_;
  std::vector<ClipboardContents> writes_;
  bool holds_text_ = false;
  std::map<ClientId, int64_t> text_fetches_;

  bool write_locked(ClipboardContents contents);
};

// The form put_text offers on the double.
inline constexpr std::string_view kTextTarget = "UTF8_STRING";

}  // namespace vorn::platform
