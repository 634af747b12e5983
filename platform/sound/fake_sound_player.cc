/*
 * Records sound requests instead of playing them: play() appends "play PATH" under the shared
 * mutex and returns a RecordedSound holding the same Shared block, whose stop() and wait() append
 * "stop PATH" and "wait PATH". Because every handle shares ownership of that block, a handle can
 * still log after the player is gone.
 */
#include "platform/sound/fake_sound_player.h"

namespace vorn::platform {
namespace {

class RecordedSound : public PlayingSound {
 public:
  RecordedSound(std::shared_ptr<RecordingSoundPlayer::Shared> shared, std::string path)
      : shared_(std::move(shared)), path_(std::move(path)) {}
  void stop() override { note("stop "); }
  void wait() override { note("wait "); }

 private:
  void note(const char* what) {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->log.push_back(what + path_);
  }
  std::shared_ptr<RecordingSoundPlayer::Shared> shared_;
  std::string path_;
};

}  // namespace

std::unique_ptr<PlayingSound> RecordingSoundPlayer::play(const std::string& path) {
  std::lock_guard<std::mutex> lock(shared_->mu);
  // While unavailable, nothing is logged and null is returned, as when no player program can
  // start.
  if (!shared_->available) return nullptr;
  shared_->log.push_back("play " + path);
  return std::make_unique<RecordedSound>(shared_, path);
}

void RecordingSoundPlayer::set_available(bool available) {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->available = available;
}

std::vector<std::string> RecordingSoundPlayer::log() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return shared_->log;
}

}  // namespace vorn::platform
