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
  return write_locked({{std::string(kTextTarget), std::string(text), ""}});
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
  return true;
}

}  // namespace vorn::platform
