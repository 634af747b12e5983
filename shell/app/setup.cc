/*
 * Drives a SetupHost through the setup steps in one fixed order. Running from a disk image leaves
 * and quits early, the pill steps run only when a pill window exists, and a tray failure ends
 * setup with that error.
 */
#include "shell/app/setup.h"

#include "shell/app/app_config.h"

namespace vorn::shell {

std::expected<void, std::string> setup_app(SetupHost& host) {
  host.open_index_once();
  if (host.window_exists(kPill)) host.pin_pill();

  bool from_disk_image = host.running_from_disk_image();
  // Index opening and pill pinning have already run; nothing below runs from a disk image.
  if (from_disk_image) {
    host.leave_disk_image();
    host.quit();
    return {};
  }

  if (host.window_exists(kPill)) {
    if (std::optional<std::string> stored = host.read_setting("pill_offset")) {
      // A stored offset that does not parse is not passed on, and store_pill_offset is skipped.
      if (std::optional<PillOffset> offset = parse_pill_offset(*stored)) {
        host.store_pill_offset(*offset);
      }
    }
    host.read_notch_inset();
  }

  TapMasks keys = host.read_tap_keys();
  // The tray's error is returned unchanged, and every later step is skipped.
  if (std::expected<void, std::string> tray = host.build_tray(keys); !tray) return tray;
  host.listen_assistant_conversation();
  host.hide_dock_icon();
  host.spawn_bridge();
  host.start_workers();
  host.show_first_window();
  host.listen_deep_links();
  host.register_picker_shortcut();
  host.install_double_tap(keys);
  host.start_launch_threads(!from_disk_image);
  return {};
}

}  // namespace vorn::shell
