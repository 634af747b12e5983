// The desktop's clipboard (the X selection CLIPBOARD) through GTK. Work with
// GTK runs on the main thread: a call from another thread is handed there and
// waited for (a bounded wait; no answer counts as a failure). The change count
// grows synchronously with each write of ours and, through GTK's owner-change
// signal, whenever another program takes the clipboard or its owner goes.
// Reading the whole contents (for a paste that lends the clipboard) asks the
// owner for every target it offers and waits for the answers on the calling
// thread, which must not be the main thread. Each write lets the desktop's
// clipboard manager keep it, where one runs: GTK hands it over as the
// application ends, so the clipboard outlives this program (without a
// manager it empties then, as every X11 clipboard owner's does). Each text
// write counts how often each program fetches it: the requestor of each
// request GTK answers is noted as the request is handed to GTK (a handler
// around GTK's own for the process's events, installed once by the first
// clipboard made); requests of this process's own, which GTK answers without
// the display, count as this program's. Thread-safe.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/input/clipboard.h"

namespace vorn::shell {

// A target larger than this is not kept when the contents are read, and the
// reading stops taking targets once this much is kept in all.
inline constexpr size_t kClipboardTargetCap = 16 * 1024 * 1024;
inline constexpr size_t kClipboardContentsCap = 64 * 1024 * 1024;
// How long reading the contents waits for the owner's answers.
inline constexpr std::chrono::milliseconds kClipboardReadWait{2000};

class GtkClipboard : public platform::Clipboard {
 public:
  // Made on the main thread, after GTK is initialised.
  GtkClipboard();
  ~GtkClipboard() override;
  GtkClipboard(const GtkClipboard&) = delete;
  GtkClipboard& operator=(const GtkClipboard&) = delete;

  bool put_file(const std::string& path) override;
  int64_t change_count() override { return changes_.load(); }
  bool put_text(std::string_view text) override;
  platform::ClipboardContents contents() override;
  bool put_contents(const platform::ClipboardContents& contents) override;
  int64_t text_fetches_by(platform::ClientId client) override;

  struct Offer;
  // How often each program fetched one text.
  struct Fetches {
    std::mutex mu;
    std::map<platform::ClientId, int64_t> by_client;
  };

 private:
  // Main thread: takes the clipboard for the offer (or clears it when the
  // offer holds nothing) and counts the change.
  bool put_here(std::unique_ptr<Offer> offer);
  bool put(std::unique_ptr<Offer> offer);
  static void on_owner_change(::GtkClipboard*, GdkEvent*, gpointer self);

  ::GtkClipboard* clipboard_ = nullptr;
  // What the clipboard holds while we own it; set and read on the main thread.
  GObject* owner_ = nullptr;
  // Owner changes to "no owner" that our own clearing caused and that the
  // owner-change signal has not reported yet (main thread).
  int pending_clears_ = 0;
  std::atomic<int64_t> changes_{0};
  // The fetches of the text on the clipboard, when put_text put it there.
  std::mutex fetches_mu_;
  std::shared_ptr<Fetches> text_fetches_;
  // The main thread, where the clipboard was made.
  std::thread::id gtk_thread_;
  bool on_gtk_thread() const;
  gulong owner_change_ = 0;
  // Main thread: false once destroyed, for work handed over and run late.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorn::shell
