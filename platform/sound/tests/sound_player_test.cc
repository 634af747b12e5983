// The sound player: which player programs a file goes to, and a player found
// on PATH started, stopped and reaped (a stand-in script; no real audio).
#include "platform/sound/sound_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

using Commands = std::vector<std::vector<std::string>>;

TEST(SoundPlayer, EachKindOfFileGoesToThePlayersThatDecodeIt) {
  struct Case {
    std::string path;
    Commands expected;
  };
  const std::vector<Case> cases = {
      {"/s/intro.m4a", {{"gst-play-1.0", "--no-interactive", "-q", "/s/intro.m4a"}}},
      {"/s/INTRO.OGG",
       {{"pw-play", "/s/INTRO.OGG"}, {"paplay", "/s/INTRO.OGG"}, {"gst-play-1.0", "--no-interactive", "-q", "/s/INTRO.OGG"}}},
      {"/s/chime.wav",
       {{"pw-play", "/s/chime.wav"},
        {"paplay", "/s/chime.wav"},
        {"aplay", "-q", "/s/chime.wav"},
        {"gst-play-1.0", "--no-interactive", "-q", "/s/chime.wav"}}},
      // A dot in a folder's name is no extension.
      {"/s.wav/noise", {{"gst-play-1.0", "--no-interactive", "-q", "/s.wav/noise"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sound_player_commands(c.path), c.expected) << c.path;
}

class PathPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path = path ? std::optional<std::string>(path) : std::nullopt;
    ::mkdir(players.c_str(), 0700);
  }
  void TearDown() override {
    if (saved_path) {
      setenv("PATH", saved_path->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  // A stand-in gst-play-1.0 in its own folder, that folder alone on PATH.
  void install_player(const std::string& body) {
    std::string script = players + "/gst-play-1.0";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ::chmod(script.c_str(), 0755);
    setenv("PATH", players.c_str(), 1);
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  testing::TempHome home;
  std::string players = home.at("players");
  std::string log = home.at("played");
  std::optional<std::string> saved_path;
};

TEST_F(PathPlayer, APlayerOnPathPlaysToItsEndOrIsStopped) {
  install_player("echo \"$*\" > " + log + "\n");
  DesktopSoundPlayer player;
  std::unique_ptr<PlayingSound> sound = player.play("/s/intro.m4a");
  ASSERT_NE(sound, nullptr);
  sound->wait();
  std::string line;
  std::getline(std::ifstream(log), line);
  EXPECT_EQ(line, "--no-interactive -q /s/intro.m4a");

  // Stopped at once: it never gets to write.
  // The stand-in folder is all of PATH: a bare sleep would not be found and
  // the script would write at once.
  install_player("/bin/sleep 5\necho late > " + log + ".late\n");
  sound = player.play("/s/intro.m4a");
  ASSERT_NE(sound, nullptr);
  sound->stop();
  sound->wait();
  EXPECT_FALSE(exists(log + ".late"));
}

TEST_F(PathPlayer, NoPlayerMeansSilence) {
  setenv("PATH", players.c_str(), 1);  // an empty folder
  DesktopSoundPlayer player;
  EXPECT_EQ(player.play("/s/intro.m4a"), nullptr);
}

}  // namespace
}  // namespace vorn::platform
