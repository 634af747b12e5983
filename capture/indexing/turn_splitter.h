// Splitting a reader's text into turns as it arrives, a piece at a time:
// blocks separated by blank lines; a block whose first line is exactly "You:",
// "Assistant:" or "Exchange:" starts a turn, any other block continues the
// turn before it (or starts an "Exchange" turn when there is none). The turns
// of the pieces fed in order are those of their joined text, and only the
// turn being written and the unfinished block are held. Belongs to one
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/sessions.h"

namespace vorn {

class TurnSplitter {
 public:
  // Adds the next piece of the text; the turns it finished are appended to
  // `done` (a turn is finished once the next one starts).
  void feed(std::string_view piece, std::vector<Turn>& done);
  // The text ended: the last turns go to `done`.
  void finish(std::vector<Turn>& done);

 private:
  void block(std::string_view text, std::vector<Turn>& done);

  std::string rest_;  // the unfinished block
  std::optional<Turn> turn_;
};

// The turns of a whole text.
std::vector<Turn> split_turns(std::string_view text);

}  // namespace vorn
