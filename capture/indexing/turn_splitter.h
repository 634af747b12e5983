// Splitting a reader's text into turns as it arrives, a piece at a time:
// blocks separated by blank lines; a block whose first line is exactly "You:",
// "Assistant:" or "Exchange:" starts a turn, any other block continues the
// turn before it (or starts an "Exchange" turn when there is none). The turns
// of the pieces fed in order are those of their joined text, and only the
// turn being written and the unfinished block are held. A turn a reader hands
// over whole (see history_pieces.h) is taken as it is, its text's blocks kept
// as those of a split turn are: a blank line and "Assistant:" in what someone
// wrote never start a turn there. Belongs to one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/transcripts/history_pieces.h"
#include "index/sessions.h"

namespace vorn {

class TurnSplitter {
 public:
  // Adds the next piece of the text; the turns it finished are appended to
  // `done` (a turn is finished once the next one starts).
  void feed(std::string_view piece, std::vector<Turn>& done);
  // A whole turn of `speaker`: what was fed before it is finished, and the
  // turn goes to `done` (none when its text is blank).
  void feed_turn(std::string_view speaker, std::string_view text, std::vector<Turn>& done);
  // The next piece of a reader, as a turn when the reader says whose it is.
  void feed_piece(const HistoryPieces& reader, std::string_view piece, std::vector<Turn>& done);
  // The text ended: the last turns go to `done`.
  void finish(std::vector<Turn>& done);

 private:
  void block(std::string_view text, std::vector<Turn>& done);

  std::string rest_;  // the unfinished block
  std::optional<Turn> turn_;
};

// The turns of a whole text.
std::vector<Turn> split_turns(std::string_view text);

// The turns of a reader's pieces, the text read (in bytes) added to `bytes`.
std::vector<Turn> read_turns(HistoryPieces& reader, size_t& bytes);

}  // namespace vorn
