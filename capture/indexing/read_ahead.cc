#include "capture/indexing/read_ahead.h"

#include <system_error>

namespace vorn {

ReadAhead::ReadAhead(size_t count, std::function<bool(size_t)> wanted,
                     std::function<std::optional<ConversationText>(size_t)> read, size_t helpers,
                     size_t distance, size_t max_bytes)
    : wanted_(std::move(wanted)),
      read_(std::move(read)),
      distance_(std::max<size_t>(distance, 1)),
      max_bytes_(max_bytes),
      slots_(count) {
  for (size_t h = 0; h < helpers; h++) {
    try {
      helpers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers; with none the consumer reads everything itself
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void ReadAhead::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Not too far ahead of the consumer, nor holding too much text.
    changed_.wait(lock, [&] {
      return stop_ || next_ >= slots_.size() ||
             (next_ < consumed_ + distance_ && held_bytes_ < max_bytes_);
    });
    if (stop_ || next_ >= slots_.size()) return;
    size_t i = next_++;
    if (i < consumed_) continue;  // the consumer read it already
    slots_[i].state = State::READING;
    lock.unlock();
    bool want = wanted_(i);
    std::optional<ConversationText> text;
    if (want) text = read_(i);
    lock.lock();
    slots_[i].state = want ? State::DONE : State::SKIPPED;
    // An entry the consumer passed over meanwhile keeps no text.
    if (i < consumed_ && !slots_[i].taken) text.reset();
    if (text) held_bytes_ += text->bytes;
    slots_[i].text = std::move(text);
    changed_.notify_all();
  }
}

void ReadAhead::advance(size_t to) {
  // Texts of entries passed over are not wanted any more.
  for (; consumed_ < to && consumed_ < slots_.size(); consumed_++) {
    Slot& slot = slots_[consumed_];
    if (slot.state == State::DONE && slot.text) {
      held_bytes_ -= slot.text->bytes;
      slot.text.reset();
    }
  }
  changed_.notify_all();
}

void ReadAhead::pass(size_t i) {
  std::lock_guard<std::mutex> lock(mu_);
  advance(i + 1);
}

std::optional<ConversationText> ReadAhead::take(size_t i) {
  std::unique_lock<std::mutex> lock(mu_);
  if (i >= slots_.size()) return std::nullopt;
  advance(i);
  consumed_ = std::max(consumed_, i + 1);
  changed_.notify_all();
  Slot& slot = slots_[i];
  slot.taken = true;
  if (slot.state == State::WAITING && (helpers_.empty() || i >= next_)) {
    // No helper has taken it up: read it here (and no helper will).
    slot.state = State::SKIPPED;
  }
  changed_.wait(lock, [&] { return slot.state == State::DONE || slot.state == State::SKIPPED; });
  if (slot.state == State::SKIPPED) {
    lock.unlock();
    return read_(i);
  }
  std::optional<ConversationText> text = std::move(slot.text);
  slot.text.reset();
  if (text) held_bytes_ -= text->bytes;
  changed_.notify_all();
  return text;
}

}  // namespace vorn
