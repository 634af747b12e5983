#include "platform/input/fake_clipboard.h"

namespace vorn::platform {

bool RecordingClipboard::put_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!write_locked({{std::string(kUriListTarget), uri_list_text(path), ""},
                     {std::string(kGnomeCopiedFilesTarget), gnome_copied_files_text(path), ""}})) {
    return false;
  }
  files_.push_back(path);
  return true;
}

int64_t RecordingClipboard::change_count() {
  std::lock_guard<std::mutex> lock(mu_);
  return changes_;
}

bool RecordingClipboard::put_text(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!write_locked({{std::string(kTextTarget), std::string(text), ""}})) return false;
  holds_text_ = true;
  return true;
}

int64_t RecordingClipboard::text_fetches_by(ClientId client) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = text_fetches_.find(client);
  return holds_text_ && it != text_fetches_.end() ? it->second : 0;
}

ClipboardContents RecordingClipboard::fetch(ClientId by) {
  std::lock_guard<std::mutex> lock(mu_);
  if (holds_text_) ++text_fetches_[by];
  return contents_;
}

ClipboardContents RecordingClipboard::contents() {
  std::lock_guard<std::mutex> lock(mu_);
  return contents_;
}

bool RecordingClipboard::put_contents(const ClipboardContents& contents) {
  std::lock_guard<std::mutex> lock(mu_);
  return write_locked(contents);
}

void RecordingClipboard::refuse(bool refusing) {
  std::lock_guard<std::mutex> lock(mu_);
  refusing_ = refusing;
}

void RecordingClipboard::change_elsewhere() {
  std::lock_guard<std::mutex> lock(mu_);
  ++changes_;
}

void RecordingClipboard::copy_elsewhere(ClipboardContents contents) {
  std::lock_guard<std::mutex> lock(mu_);
  contents_ = std::move(contents);
  holds_text_ = false;
  text_fetches_.clear();
  ++changes_;
}

std::vector<std::string> RecordingClipboard::files() const {
  std::lock_guard<std::mutex> lock(mu_);
  return files_;
}

std::vector<ClipboardContents> RecordingClipboard::writes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return writes_;
}

bool RecordingClipboard::write_locked(ClipboardContents contents) {
  if (refusing_) return false;
  ++changes_;
  writes_.push_back(contents);
  contents_ = std::move(contents);
  holds_text_ = false;
  text_fetches_.clear();
  return true;
}

}  // namespace vorn::platform
