// The application's web views: one web context for all of them, serving the
// asset table on the application's scheme and keeping its website data in the
// folders it is given, and a factory of views that each
// carry the page global and the command bridge, stay on the application's
// origin (a link anywhere else opens in the person's browser; a page never
// leaves for a remote one) and receive the application's events. Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/launch/url_opener.h"
#include "shell/app/command_dispatch.h"
#include "shell/assets/asset_table.h"
#include "shell/web_bridge/view_events.h"
#include "shell/web_bridge/website_data.h"

namespace vorn::shell {

class AppPages {
 public:
  // Everything given must outlive this object and its views. Without website
  // data folders the pages keep nothing once the application ends.
  AppPages(const AssetTable& assets, std::string csp, CommandDispatch& commands, ViewEvents& events,
           platform::UrlOpener& browser, std::optional<WebsiteDataFolders> website_data = std::nullopt);
  ~AppPages();
  AppPages(const AppPages&) = delete;
  AppPages& operator=(const AppPages&) = delete;

  // A new view (a floating reference, for a container to take) loading the
  // route of the application's origin ("/home").
  WebKitWebView* new_view(std::string_view route, bool transparent, bool composited = true);

  WebKitWebContext* context() const { return context_; }

 private:
  WebKitWebContext* context_;
  GWeakRef first_view_;
  CommandDispatch& commands_;
  ViewEvents& events_;
  platform::UrlOpener& browser_;
};

// What the application does with a navigation it did not start itself.
enum class NavigationChoice {
  kFollow,          // an address of the application's own origin, in the same view
  kOpenInBrowser,   // a web address the person clicked: their browser opens it
  kRefuse,          // anything else
};

NavigationChoice choose_navigation(std::string_view url, bool new_window, bool user_gesture);

}  // namespace vorn::shell
