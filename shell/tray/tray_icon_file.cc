#include "shell/tray/tray_icon_file.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace vorn {
extern const unsigned char tray_icon_svg[];
extern const unsigned long tray_icon_svg_size;
}  // namespace vorn

namespace vorn::shell {

std::optional<std::string> write_tray_icon() {
  gchar* dir = g_build_filename(g_get_user_runtime_dir(), "app.vorn.desktop", nullptr);
  std::string folder = dir;
  g_free(dir);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  std::string path = folder + "/vorn-tray.svg";
  // Written whole through a temporary file, so a tray host never reads half.
  if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(tray_icon_svg),
                           static_cast<gssize>(tray_icon_svg_size), nullptr)) {
    return std::nullopt;
  }
  return path;
}

}  // namespace vorn::shell
