#include "shell/web_bridge/app_pages.h"

#include <cstdio>

#include "base/text/utf8.h"
#include "shell/app/app_config.h"
#include "shell/web_bridge/app_scheme.h"
#include "shell/web_bridge/command_bridge.h"
#include "shell/web_bridge/exposed_redraw.h"
#include "shell/web_bridge/page_global.h"

namespace vorn::shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* browser = static_cast<platform::UrlOpener*>(user_data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string url = uri ? uri : "";
  NavigationChoice choice = choose_navigation(url, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                              webkit_navigation_action_is_user_gesture(action));
  switch (choice) {
    case NavigationChoice::kFollow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationChoice::kOpenInBrowser:
      browser->open_url(url);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationChoice::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Window requests from pages ("window.open") never make a view of their own.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// How soon after its last ending a page whose process ends again is left
// as it is.
constexpr gint64 kReloadAfter = 60 * G_USEC_PER_SEC;

// The page's process ended under the view (the engine crashed, or was ended
// for its memory): a window left so stays blank until the application starts
// again, so its page is loaded anew. Not when it ended within a minute of
// the last time, or a page that ends its engine as it loads would go round
// for ever.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(view), "vorn-page-ended-at"));
  const bool again = last && now - *last < kReloadAfter;
  if (!last) {
    last = g_new(gint64, 1);
    g_object_set_data_full(G_OBJECT(view), "vorn-page-ended-at", last, g_free);
  }
  *last = now;
  const char* uri = webkit_web_view_get_uri(view);
  std::fprintf(
      stderr, "vorn: the page %s lost its process (%s); %s\n", uri ? uri : "(none)",
      reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed" : "it went over its memory limit",
      again ? "it is left as it is, having lost it within a minute before" : "it is loaded again");
  if (!again) webkit_web_view_reload(view);
}

}  // namespace

NavigationChoice choose_navigation(std::string_view url, bool new_window, bool user_gesture) {
  if (is_app_url(url)) return new_window ? NavigationChoice::kRefuse : NavigationChoice::kFollow;
  if (user_gesture && is_web_url(url)) return NavigationChoice::kOpenInBrowser;
  return NavigationChoice::kRefuse;
}

namespace {

WebKitWebContext* new_context(const std::optional<WebsiteDataFolders>& folders) {
  WebKitWebsiteDataManager* data =
      folders ? webkit_website_data_manager_new("base-data-directory", folders->data.c_str(), "base-cache-directory",
                                                folders->cache.c_str(), nullptr)
              : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

}  // namespace

AppPages::AppPages(const AssetTable& assets, std::string csp, CommandDispatch& commands,
                   ViewEvents& events, platform::UrlOpener& browser, std::optional<WebsiteDataFolders> website_data)
    : context_(new_context(website_data)), commands_(commands), events_(events), browser_(browser) {
  g_weak_ref_init(&first_view_, nullptr);
  register_app_scheme(context_, assets, std::move(csp));
  // The pages keep nothing between windows that the application does not know of.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

AppPages::~AppPages() {
  g_weak_ref_clear(&first_view_);
  g_object_unref(context_);
}

WebKitWebView* AppPages::new_view(std::string_view route, bool transparent, bool composited) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  std::string source(page_global_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The pill copies a handover after awaiting a command, when the key press
  // that asked for it no longer counts as the person's gesture.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (!composited) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every view after the first shares its web process: one page process for
  // the application's windows instead of one each.
  auto* related = static_cast<WebKitWebView*>(g_weak_ref_get(&first_view_));
  WebKitWebView* view =
      related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", content, "settings", settings, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content, "settings", settings, nullptr));
  if (related) g_object_unref(related);
  else g_weak_ref_set(&first_view_, view);
  g_object_unref(settings);
  attach_command_bridge(view, content, commands_);
  g_object_unref(content);

  if (composited) redraw_whole_when_exposed(view);
  if (transparent) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &browser_);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  events_.add_view(view);
  std::string url = app_url(route);
  webkit_web_view_load_uri(view, url.c_str());
  return view;
}

}  // namespace vorn::shell
