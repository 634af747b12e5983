/*
 * Plays a file by starting an outside player program. sound_player_commands picks the candidate
 * argument vectors from the file's extension. play() spawns them in order through spawn_quietly
 * and wraps the first child that starts in a ChildSound, which kills and reaps that one process.
 */
#include "platform/sound/sound_player.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "base/text/utf8.h"
#include "platform/system/quiet_spawn.h"

namespace vorn::platform {
namespace {

class ChildSound : public PlayingSound {
 public:
  explicit ChildSound(pid_t pid) : pid_(pid) {}
  ~ChildSound() override = default;
  void stop() override {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  void wait() override {
    if (pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Zeroing the id after reaping makes a second wait() or a later stop() do nothing, so an id
    // the system has reused is never signalled.
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

std::string extension_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".wav" gives none, while "INTRO.OGG"
  // gives "ogg".
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

}  // namespace

std::vector<std::vector<std::string>> sound_player_commands(std::string_view path) {
  std::string file(path);
  std::string ext = extension_of(path);
  // pw-play and paplay read what libsndfile reads; aplay plays WAV only.
  bool sndfile = ext == "wav" || ext == "ogg" || ext == "oga" || ext == "flac" || ext == "opus";
  std::vector<std::vector<std::string>> commands;
  if (sndfile) {
    commands.push_back({"pw-play", file});
    commands.push_back({"paplay", file});
  }
  if (ext == "wav") commands.push_back({"aplay", "-q", file});
  commands.push_back({"gst-play-1.0", "--no-interactive", "-q", file});
  return commands;
}

std::unique_ptr<PlayingSound> DesktopSoundPlayer::play(const std::string& path) {
  for (const std::vector<std::string>& argv : sound_player_commands(path)) {
    pid_t pid = spawn_quietly(argv);
    // Only a failure to start moves on to the next command; a player that starts and then fails is
    // not replaced.
    if (pid > 0) return std::make_unique<ChildSound>(pid);
  }
  return nullptr;
}

}  // namespace vorn::platform
