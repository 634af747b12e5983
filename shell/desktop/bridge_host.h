// What the browser-extension bridge asks of the running application, done
// the desktop's way: window work on the main thread, events to the pages,
// notifications, the person's browser for an assistant's site.
#pragma once

#include "capture/bridge/bridge_app.h"
#include "platform/launch/url_opener.h"
#include "shell/app/app_handle.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {

class BridgeHost : public BridgeApp {
 public:
  BridgeHost(AppHandle app, AppWindows& windows, platform::UrlOpener& browser)
      : app_(app), windows_(windows), browser_(browser) {}

  void expand_pill() override;
  void set_backdrop_shown(bool shown) override;
  bool open_assistant_site(std::string_view id) override;
  void notify(std::string_view title, std::string_view body) override;
  void emit(std::string_view event, std::string_view payload_json) override;
  int64_t count_standing_instructions(const std::vector<OwnLine>& lines, size_t limit) override;

 private:
  AppHandle app_;
  AppWindows& windows_;
  platform::UrlOpener& browser_;
};

}  // namespace vorn::shell
