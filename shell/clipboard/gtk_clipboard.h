// The desktop's clipboard (the X selection CLIPBOARD) through GTK. Work with
// GTK runs on the main thread: a call from another thread is handed there and
// waited for (a bounded wait; no answer counts as a failure). The change count
// grows synchronously with each write of ours and, through GTK's owner-change
// signal, whenever another program takes the clipboard. Thread-safe.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/clipboard.h"

namespace vorn::shell {

class GtkClipboard : public platform::Clipboard {
 public:
  // Made on the main thread, after GTK is initialised.
  GtkClipboard();
  ~GtkClipboard() override;
  GtkClipboard(const GtkClipboard&) = delete;
  GtkClipboard& operator=(const GtkClipboard&) = delete;

  bool put_file(const std::string& path) override;
  int64_t change_count() override { return changes_.load(); }

 private:
  bool put_file_here(const std::string& path);
  static void on_owner_change(::GtkClipboard*, GdkEvent*, gpointer self);

  ::GtkClipboard* clipboard_ = nullptr;
  // What the clipboard holds while we own it; set and read on the main thread.
  GObject* owner_ = nullptr;
  std::atomic<int64_t> changes_{0};
  gulong owner_change_ = 0;
  // Main thread: false once destroyed, for work handed over and run late.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorn::shell
