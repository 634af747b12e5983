/*
 * Plays a file by starting an outside player program. sound_player_commands picks candidate
 * argument vectors from the file's extension, and play() spawns them in order, wrapping the first
 * child that starts in a ChildSound that can kill and reap it. Children get /dev/null for all
 * three standard streams.
 */
#include "platform/sound_player.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "base/utf8.h"

extern char** environ;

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
    // waitpid is retried only when a signal interrupts it; any other error ends the wait, and pid_
    // is cleared either way.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

std::string extension_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last path component counts: "/s.wav/noise" has no extension, and "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

pid_t spawn_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers point into argv's strings, which outlive the spawn call; argv[0] doubles as the
  // program name searched on PATH.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Any nonzero rc becomes -1, which play() takes as a cue to try the next command.
  return rc == 0 ? pid : -1;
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
  // GStreamer is always last, so the list is never empty: "chime.wav" gives pw-play, paplay,
  // aplay, gst-play-1.0, and "intro.m4a" gives gst-play-1.0 alone.
  commands.push_back({"gst-play-1.0", "--no-interactive", "-q", file});
  return commands;
}

std::unique_ptr<PlayingSound> DesktopSoundPlayer::play(const std::string& path) {
  for (const std::vector<std::string>& argv : sound_player_commands(path)) {
    pid_t pid = spawn_quietly(argv);
    if (pid > 0) return std::make_unique<ChildSound>(pid);
  }
  return nullptr;
}

}  // namespace vorn::platform
