#include "shell/desktop/bridge_host.h"

#include "index/sources.h"
#include "recall/memory/profile.h"

namespace vorn::shell {

void BridgeHost::expand_pill() {
  AppHandle app = app_;
  app_.main.post([app, this] {
    if (windows_.find(kPill)) app.pill.expand();
  });
}

void BridgeHost::set_backdrop_shown(bool shown) {
  app_.main.post([this, shown] {
    if (shown) windows_.show(kBackdrop);
    else windows_.hide(kBackdrop);
  });
}

bool BridgeHost::open_assistant_site(std::string_view id) {
  std::optional<std::string> page = assistant_start_page(id);
  if (!page) return false;
  browser_.open_url(*page);
  return true;
}

void BridgeHost::notify(std::string_view title, std::string_view body) {
  app_.notifier.notify(title, body);
}

void BridgeHost::emit(std::string_view event, std::string_view payload_json) {
  app_.events.emit(event, std::string(payload_json));
}

int64_t BridgeHost::count_standing_instructions(const std::vector<OwnLine>& lines, size_t limit) {
  return static_cast<int64_t>(extract_standing_instructions(profile_rows(lines), limit).size());
}

}  // namespace vorn::shell
