// Playing a sound file in the background through the desktop's own player
// program (PipeWire's pw-play, PulseAudio's paplay, ALSA's aplay, or
// GStreamer's gst-play-1.0 for what those cannot decode). A machine without
// any of them plays nothing, silently.
//
// Implementations: DesktopSoundPlayer below and a recording double
// (fake_sound_player.h). play() is thread-safe; a PlayingSound belongs to one
// owner at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// One running player. Its process stays unreaped until wait(), so stop()
// can never signal an unrelated process that reused the id.
class PlayingSound {
 public:
  virtual ~PlayingSound() = default;
  // Ends the player at once (SIGKILL); a failure is ignored.
  virtual void stop() = 0;
  // Waits until the player has exited and reaps it (a signal interrupting the
  // wait is retried; errors are dropped). Call it once, last.
  virtual void wait() = 0;
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing the file; null when no player could be started.
  virtual std::unique_ptr<PlayingSound> play(const std::string& path) = 0;
};

// The player commands to try for a file, in order, each an argument vector
// ending in the path: players that cannot decode the file's kind (told by its
// extension) are left out, so an AAC file (".m4a") goes to GStreamer only.
std::vector<std::vector<std::string>> sound_player_commands(std::string_view path);

// Tries each command of sound_player_commands (found on PATH) until one
// starts; its input and output are /dev/null.
class DesktopSoundPlayer : public SoundPlayer {
 public:
  std::unique_ptr<PlayingSound> play(const std::string& path) override;
};

}  // namespace vorn::platform
