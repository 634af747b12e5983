#include "platform/system/downloads_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

TEST(DownloadsDir, ParsesTheUserDirsEntry) {
  struct Row {
    const char* text;
    std::optional<std::string> dir;
  };
  std::vector<Row> rows = {
      {"# written by "
       "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/"
       "Téléchargements\"\n",
       "/h/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/mnt/data/dl\"", "/mnt/data/dl"},
      {"  XDG_DOWNLOAD_DIR=\"$HOME\"  \r\n", "/h"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", "/h/My \"Files\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/h/b"},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/open\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"$HOME/other\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_user_dirs_download(r.text, "/h"), r.dir) << r.text;
}

TEST(DownloadsDir, FromTheConfigHomeElseHomeDownloads) {
  testing::TempHome home;
  std::string config = home.at(".config");
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Downloads"));
  home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Descargas"));
  // An entry that cannot be used falls back rather than failing.
  home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"Descargas\"\n");
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Downloads"));
  // Another config home is read instead.
  home.write("xdg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(downloads_dir(home.path(), home.at("xdg")), "/srv/dl");
}

// The file names a folder that is not there (renamed since, or the file came
// from another machine): ~/Downloads is used when it exists; when neither
// exists the entry still names the place (nothing here creates folders).
TEST(DownloadsDir, AnEntryNamingAMissingFolderGivesWayToHomeDownloads) {
  testing::TempHome home;
  std::string config = home.at(".config");
  home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // made before asking
    std::string want;
  } cases[] = {
      {"neither exists", {}, home.at("Descargas")},
      {"only Downloads exists", {"Downloads"}, home.at("Downloads")},
      {"both exist", {"Downloads", "Descargas"}, home.at("Descargas")},
  };
  for (const Case& c : cases) {
    for (const std::string& f : c.folders) std::filesystem::create_directories(home.at(f));
    EXPECT_EQ(downloads_dir(home.path(), config), c.want) << c.what;
  }
  // A file where the entry's folder would be is no folder either.
  std::filesystem::remove(home.at("Descargas"));
  home.write("Descargas", "not a folder");
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Downloads"));
}

// What stands at user-dirs.dirs may be no file at all. A FIFO nobody writes
// held the look-up (and every save to Downloads) for good; a folder or a
// device gives no entry. A link to the file is followed, as before.
TEST(DownloadsDir, OnlyARegularFileIsReadAsTheUserDirsFile) {
  testing::TempHome home;
  std::string config = home.at(".config");
  std::filesystem::create_directories(config);
  std::string file = config + "/user-dirs.dirs";

  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  std::future<std::string> asked =
      std::async(std::launch::async, [&] { return downloads_dir(home.path(), config); });
  if (asked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Stuck opening the FIFO: a writer lets it go, so the test can end.
    int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "the look-up waited on a FIFO";
  }
  EXPECT_EQ(asked.get(), home.at("Downloads"));
  std::filesystem::remove(file);

  std::filesystem::create_directories(file);
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Downloads"));
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Downloads"));
  std::filesystem::remove(file);

  home.write("dotfiles/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
  std::filesystem::create_symlink(home.at("dotfiles/user-dirs.dirs"), file);
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Descargas"));
  // A large file is read from its start, as before.
  std::filesystem::remove(file);
  home.write(".config/user-dirs.dirs",
             "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n" + std::string(1 << 20, '#'));
  EXPECT_EQ(downloads_dir(home.path(), config), home.at("Descargas"));
}

}  // namespace
}  // namespace vorn::platform
