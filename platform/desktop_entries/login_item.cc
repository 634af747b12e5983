/*
 * Implements the autostart login item on top of the desktop entry helpers: the entry's text, its
 * folder under the config home, and enabled, register and unregister reading, writing or removing
 * that one file.
 */
#include "platform/desktop_entries/login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/files/folders.h"
#include "platform/desktop_entries/desktop_entry.h"

namespace vorn::platform {

std::string autostart_entry(const std::string& exe_path) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vorn\n";
  text += "Comment=Carries your AI conversations from one assistant to the next\n";
  text += "Exec=" + desktop_exec_argument(exe_path) + "\n";
  text += "Terminal=false\n";
  text += "StartupWMClass=Vorn\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::optional<std::string> autostart_dir() {
  std::optional<std::string> config = app_support_dir();
  if (!config) return std::nullopt;
  return join_path(*config, "autostart");
}

bool AutostartLoginItem::enabled() {
  if (dir_.empty()) return false;
  std::string path = join_path(dir_, kAutostartEntryName);
  struct stat st{};
  // stat follows links. Only a regular file counts; a missing file or a folder reads as off.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::optional<std::string> text = read_desktop_entry(path);
  if (!text) return false;
  // The comparison is exact, so "Hidden=True" does not switch the entry off.
  if (desktop_entry_value(*text, "Hidden") == "true") return false;
  if (desktop_entry_value(*text, "X-GNOME-Autostart-enabled") == "false") return false;
  return true;
}

void AutostartLoginItem::register_item() {
  if (dir_.empty() || exe_.empty()) return;
  // A failure here leaves no file, so `enabled` keeps reporting off.
  if (!make_dirs(dir_, 0700)) return;
  write_desktop_entry(dir_, join_path(dir_, kAutostartEntryName), autostart_entry(exe_));
}

void AutostartLoginItem::unregister_item() {
  if (dir_.empty()) return;
  // The result is ignored: a file that is already gone leaves the item off all the same.
  unlink(join_path(dir_, kAutostartEntryName).c_str());
}

}  // namespace vorn::platform
