// The assistant window on the desktop: a GTK window (role "assistant", title
// the assistant's name, 1100 x 820) around a WebKit view of the assistant's
// site. Its views share a web context of their own whose website data
// (cookies, storage) persists in the data folder, apart from the
// application's own pages, so sign-ins survive restarts. Its pages never get
// the command bridge or the application's events: the only way back is the
// capture channel, which exists in this window alone, in a script world of
// its own, and accepts a message only when it passes accept_capture_message
// (the assistant the window was opened for, its host, a capped size).
// Links that ask for a new window open in the person's browser. Main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/pages/live_page.h"
#include "platform/launch/url_opener.h"
#include "shell/assistants/assistant_window.h"

namespace vorn::shell {

// The user agent the assistants' sites are shown with: a desktop Safari, the
// browser these sites serve their full pages and sign-ins to.
inline constexpr const char* kAssistantUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";

class DesktopAssistantWindow : public AssistantWindowOps {
 public:
  // `website_data`: the folder for the window's website data (made 0700 on
  // first use); none keeps it in memory only. `browser` must outlive this.
  DesktopAssistantWindow(GtkApplication* app, std::optional<std::string> website_data,
                         platform::UrlOpener& browser);
  ~DesktopAssistantWindow() override;
  DesktopAssistantWindow(const DesktopAssistantWindow&) = delete;
  DesktopAssistantWindow& operator=(const DesktopAssistantWindow&) = delete;

  // Where accepted pages go; until it is set, pages are dropped.
  void on_page(std::function<void(Conversation)> listener) { listener_ = std::move(listener); }

  bool exists() override { return window_ != nullptr; }
  std::expected<void, std::string> create(const WebAssistant& assistant) override;
  void reuse(const WebAssistant& assistant) override;
  std::expected<void, std::string> run_in_page(const std::string& script) override;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Destroys the window, as the person closing it does.
  void close();

 private:
  WebKitWebContext* web_context(std::string* error);
  void use_assistant(const WebAssistant& assistant);
  void load(const std::string& address);
  void run_now(const std::string& script);

  static gboolean on_capture_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  GtkApplication* app_;
  std::optional<std::string> website_data_;
  platform::UrlOpener& browser_;
  std::function<void(Conversation)> listener_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::optional<WebAssistant> assistant_;
  // Scripts to run once the page being loaded has loaded.
  bool loading_ = false;
  std::vector<std::string> after_load_;
};

}  // namespace vorn::shell
