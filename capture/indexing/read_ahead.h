// Reading ahead on other cores: the texts of a list of conversations, read by
// a few helper threads in list order a bounded distance ahead of the one
// thread that consumes them (the indexing pass, which writes them to the
// index meanwhile). Reading and parsing transcripts then overlaps the writes
// instead of alternating with them.
//
// The helpers decide for each entry whether it is wanted (the pass skips
// conversations it has already seen) and read it; take() hands over entry i
// once it is done, waiting for it when need be. An entry a helper judged not
// wanted, or one it has not reached, is read by the caller itself, so the
// caller always gets the text it would have read alone.
//
// take() and pass() belong to one thread, called with rising indexes. The destructor
// stops the helpers and waits for them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/transcripts/transcript_file.h"
#include "index/sessions.h"

namespace vorn {

// A conversation's turns as a reader gave them, how many bytes of text they
// came from, how many of them were cut (see cut_notice), and what its lines
// lost.
struct ConversationText {
  std::vector<Turn> turns;
  size_t bytes = 0;
  size_t cut_turns = 0;
  NulRuns nul_runs = {};  // lines that began with NUL bytes, dropped (see LineReader)
  bool operator==(const ConversationText&) const = default;
};

class ReadAhead {
 public:
  // `wanted(i)` is asked on a helper thread before `read(i)`; both must be
  // safe to call from several threads at once. At most `distance` entries
  // and `max_bytes` of text are held ahead of the consumer.
  ReadAhead(size_t count, std::function<bool(size_t)> wanted,
            std::function<std::optional<ConversationText>(size_t)> read, size_t helpers,
            size_t distance = 64, size_t max_bytes = 64u << 20);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The text of entry i: what a helper read, or (when it judged the entry
  // not wanted) read now on this thread.
  std::optional<ConversationText> take(size_t i);

  // Entry i will not be taken (its text, if read, is dropped).
  void pass(size_t i);

 private:
  void advance(size_t to);  // with mu_ held
  enum class State { WAITING, READING, DONE, SKIPPED };
  struct Slot {
    State state = State::WAITING;
    bool taken = false;  // the consumer asked for it
    std::optional<ConversationText> text;
  };
  void work();

  std::function<bool(size_t)> wanted_;
  std::function<std::optional<ConversationText>(size_t)> read_;
  size_t distance_, max_bytes_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t next_ = 0;      // the next entry a helper takes up
  size_t consumed_ = 0;  // entries the consumer is past
  size_t held_bytes_ = 0;
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace vorn
