// The login item as an XDG autostart entry in a temporary config folder:
// created, read back (switched off by Hidden=true or the GNOME key), removed.
#include "platform/desktop_entries/login_item.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/desktop_entries/desktop_entry.h"
#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

TEST(AutostartLoginItem, RegisterWritesTheEntryAndUnregisterRemovesIt) {
  testing::TempHome home;
  std::optional<std::string> dir = autostart_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home.at(".config/autostart"));
  AutostartLoginItem item(*dir, "/opt/Vorn Apps/vorn");
  EXPECT_FALSE(item.enabled());
  item.register_item();
  EXPECT_TRUE(item.enabled());
  std::string path = *dir + "/" + kAutostartEntryName;
  std::string text = testing::read_file(path);
  EXPECT_EQ(desktop_entry_value(text, "Exec"), "\"/opt/Vorn Apps/vorn\"");
  EXPECT_EQ(desktop_entry_value(text, "Type"), "Application");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  item.unregister_item();
  EXPECT_FALSE(item.enabled());
  EXPECT_FALSE(std::filesystem::exists(path));
  item.unregister_item();  // already off: nothing to do
  EXPECT_FALSE(item.enabled());
}

TEST(AutostartLoginItem, EntriesSwitchedOffByTheDesktopReadAsOff) {
  testing::TempHome home;
  std::string dir = home.at(".config/autostart");
  AutostartLoginItem item(dir, "/usr/bin/vorn");
  struct Case {
    std::string text;
    bool on;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nType=Application\nExec=vorn\n", true},
      {"[Desktop Entry]\nExec=vorn\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=vorn\nHidden = true\r\n", false},
      {"[Desktop Entry]\nExec=vorn\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=vorn\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Other]\nHidden=true\n[Desktop Entry]\nExec=vorn\n", true},
  };
  for (const Case& c : cases) {
    home.write(".config/autostart/" + std::string(kAutostartEntryName), c.text);
    EXPECT_EQ(item.enabled(), c.on) << c.text;
  }
  // An item without a folder (no home, no program path) is never on.
  AutostartLoginItem none("", "");
  none.register_item();
  EXPECT_FALSE(none.enabled());
}

}  // namespace
}  // namespace vorn::platform
