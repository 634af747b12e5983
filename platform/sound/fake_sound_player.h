// A SoundPlayer that plays nothing and keeps what was done with each sound:
// "play PATH", "stop PATH", "wait PATH", in order. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/sound_player.h"

namespace vorn::platform {

class RecordingSoundPlayer : public SoundPlayer {
 public:
  std::unique_ptr<PlayingSound> play(const std::string& path) override;
  // When false, play() starts nothing (no player on this machine).
  void set_available(bool available);
  std::vector<std::string> log() const;

  struct Shared {
    std::mutex mu;
    std::vector<std::string> log;
    bool available = true;
  };

 private:
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vorn::platform
