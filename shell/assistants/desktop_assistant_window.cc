/*
 * Implements AssistantWindowOps with GTK and WebKit. create builds the web context once, then a
 * content manager with the capture handler, a view and a window, installs the assistant's scripts
 * and loads its address. reuse presents the same window and repeats the install and load. Scripts
 * asked for during a load wait in after_load_ until load-changed reports that the load finished.
 * The destroy handler detaches this object and resets the window state, so the next open builds a
 * new window on the cached context.
 */
#include "shell/assistants/desktop_assistant_window.h"

#include "base/files/folders.h"
#include "base/text/utf8.h"
#include "shell/app/app_config.h"
#include "shell/assistants/capture_message.h"
#include "shell/assistants/page_scripts.h"
#include "shell/web_bridge/exposed_redraw.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {
DesktopAssistantWindow::DesktopAssistantWindow(GtkApplication* app, std::optional<std::string> website_data,
                                               platform::UrlOpener& browser)
    : app_(app), website_data_(std::move(website_data)), browser_(browser) {}

// close() runs the destroy handler, which disconnects the signals aimed at this object, before the
// context is released.
DesktopAssistantWindow::~DesktopAssistantWindow() {
  close();
  if (context_) g_object_unref(context_);
}

void DesktopAssistantWindow::close() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// The context is made on the first successful call and kept for every later window, so website
// data is shared across windows within one run. On a folder failure this fills *error and returns
// null, leaving context_ unset so the next create tries again.
WebKitWebContext* DesktopAssistantWindow::web_context(std::string* error) {
  if (context_) return context_;
  WebKitWebsiteDataManager* data = nullptr;
  std::string cookies;
  if (website_data_) {
    std::string cache = join_path(*website_data_, "cache");
    if (!make_dirs(*website_data_, 0700) || !make_dirs(cache, 0700)) {
      *error = "its website data cannot be kept in " + *website_data_;
      return nullptr;
    }
    data = webkit_website_data_manager_new("base-data-directory", website_data_->c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
    cookies = join_path(*website_data_, "cookies.sqlite");
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // Cookies go to an SQLite file only when a data folder is given; the ephemeral manager keeps
  // them in memory.
  if (!cookies.empty()) {
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // The context keeps its own reference to the manager.
  g_object_unref(data);
  return context_;
}

std::expected<void, std::string> DesktopAssistantWindow::create(const WebAssistant& assistant) {
  std::string error;
  WebKitWebContext* context = web_context(&error);
  if (!context) return std::unexpected(error);

  // open_assistant_window calls this only while exists() is false, because it overwrites content_,
  // view_ and window_.
  content_ = webkit_user_content_manager_new();
  // The detailed signal name limits the handler to kCaptureChannel, and the handler is registered
  // in kCaptureWorld, so only scripts in that world can reach it.
  std::string signal = std::string("script-message-with-reply-received::") + kCaptureChannel;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_capture_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kCaptureChannel,
                                                                         kCaptureWorld);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, kAssistantUserAgent);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_, "settings", settings, nullptr));
  g_object_unref(settings);
  redraw_whole_when_exposed(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);

  GtkWidget* widget = gtk_application_window_new(app_);
  window_ = GTK_WINDOW(widget);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
  gtk_window_set_role(window_, std::string(kAssistant).c_str());
  gtk_window_set_default_size(window_, 1100, 820);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view_));
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  // The content manager stays with the view from here on.
  g_object_unref(content_);

  // use_assistant needs window_ and content_, so it runs only once both exist; the load that
  // follows is the first to get its scripts.
  use_assistant(assistant);
  load(assistant.address);
  gtk_widget_show_all(widget);
  present_window(window_, kNoEventTime);
  return {};
}

void DesktopAssistantWindow::reuse(const WebAssistant& assistant) {
  // A window already destroyed is left alone, and the caller still reports success.
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  present_window(window_, kNoEventTime);
  use_assistant(assistant);
  load(assistant.address);
}

// From now on pages are read for this assistant, and only its site's pages
// are listened to; the scripts apply from the next page load.
void DesktopAssistantWindow::use_assistant(const WebAssistant& assistant) {
  assistant_ = assistant;
  gtk_window_set_title(window_, assistant.name.c_str());
  // Clearing first keeps a reused window from holding the previous assistant's capture script,
  // whose source id would fail accept_capture_message.
  webkit_user_content_manager_remove_all_scripts(content_);
  std::string shim(popup_shim_script());
  WebKitUserScript* popups = webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, popups);
  webkit_user_script_unref(popups);
  std::string capture = capture_script(assistant.id);
  WebKitUserScript* reader = webkit_user_script_new_for_world(
      capture.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kCaptureWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, reader);
  webkit_user_script_unref(reader);
}

void DesktopAssistantWindow::load(const std::string& address) {
  // A carry asked for now belongs to the page being loaded, not to the one
  // it replaces (whose timers die with it).
  loading_ = true;
  webkit_web_view_load_uri(view_, address.c_str());
}

std::expected<void, std::string> DesktopAssistantWindow::run_in_page(const std::string& script) {
  if (!view_) return std::unexpected(std::string(kWindowDidNotOpenText));
  // While a load is under way the script is queued and the call reports success; whether it later
  // runs well is not reported.
  if (loading_) {
    after_load_.push_back(script);
    return {};
  }
  run_now(script);
  return {};
}

void DesktopAssistantWindow::run_now(const std::string& script) {
  // With no world name the script runs in the page's own world, and with no callback its result
  // and any exception are ignored.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void DesktopAssistantWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<DesktopAssistantWindow*>(self);
  // A navigation the page starts itself also sets loading_, so scripts asked for then wait for
  // that load.
  if (event == WEBKIT_LOAD_STARTED) {
    w->loading_ = true;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  w->loading_ = false;
  // A moved-from vector is in an unspecified state, hence the clear; the batch then runs in the
  // order it was queued.
  std::vector<std::string> scripts = std::move(w->after_load_);
  w->after_load_.clear();
  for (const std::string& script : scripts) w->run_now(script);
}

gboolean DesktopAssistantWindow::on_capture_message(WebKitUserContentManager*, JSCValue* message,
                                                    WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<DesktopAssistantWindow*>(self);
  // The page gets an undefined reply before any check, so its pending call settles whether or not
  // the message is accepted; returning TRUE tells WebKit the message was handled.
  JSCValue* nothing = jsc_value_new_undefined(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, nothing);
  g_object_unref(nothing);
  if (!w->view_ || !w->assistant_ || !w->listener_ || !jsc_value_is_string(message)) return TRUE;
  const char* page = webkit_web_view_get_uri(w->view_);
  gchar* text = jsc_value_to_string(message);
  std::optional<Conversation> accepted =
      accept_capture_message(text ? text : "", *w->assistant_, page ? page : "");
  g_free(text);
  if (accepted) w->listener_(std::move(*accepted));
  return TRUE;
}

GtkWidget* DesktopAssistantWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* w = static_cast<DesktopAssistantWindow*>(self);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Returning null means no new view is made. The request goes to the browser only when a user
  // gesture caused it and is_web_url accepts the address.
  if (uri && is_web_url(uri) && webkit_navigation_action_is_user_gesture(action)) w->browser_.open_url(uri);
  return nullptr;
}

void DesktopAssistantWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<DesktopAssistantWindow*>(self);
  // The view and its content manager may outlive the window for a moment;
  // nothing of theirs may reach this object after it.
  if (w->content_) g_signal_handlers_disconnect_by_data(w->content_, w);
  if (w->view_) g_signal_handlers_disconnect_by_data(w->view_, w);
  // With these cleared, exists() is false and the next open builds a new window; context_ is kept
  // for it.
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->content_ = nullptr;
  w->assistant_.reset();
  w->loading_ = false;
  w->after_load_.clear();
}

}  // namespace vorn::shell
