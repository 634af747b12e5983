#include "shell/desktop/bridge_host.h"

#include "index/sources.h"
#include "recall/memory/profile.h"
#include "shell/keys/picker_shortcut.h"

namespace vorn::shell {

void BridgeHost::expand_pill() {
  AppHandle app = app_;
  app_.main.post([app, this] {
    if (windows_.find(kPill)) app.pill.expand(kNoEventTime);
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

// The bridge's texts name keys the macOS way; the person sees this build's
// keys, the picker shortcut as it was registered.
void BridgeHost::notify(std::string_view title, std::string_view body) {
  std::optional<std::string> shortcut = app_.state.picker_shortcut();
  app_.notifier.notify(picker_wording(title, shortcut), picker_wording(body, shortcut));
}

void BridgeHost::emit(std::string_view event, std::string_view payload_json) {
  app_.events.emit(event, std::string(payload_json));
}

int64_t BridgeHost::count_standing_instructions(const std::vector<OwnLine>& lines, size_t limit) {
  return static_cast<int64_t>(extract_standing_instructions(profile_rows(lines), limit).size());
}

}  // namespace vorn::shell
