// A conversation's text as a reader hands it out, a piece at a time as its
// file is read: the pieces in order, joined, are the reader's whole text
// (read_whole_work_history, read_cursor_composer, read_codex_session). A
// conversation of any length can so be split into turns and stored without
// its text ever being held whole. A reader of a transcript also says whose
// turn each piece is (turn()), so the index takes its turns as they were
// written: a message whose text holds a blank line and "Assistant:" is no
// second turn there. A reader belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/transcripts/transcript_file.h"

namespace vorn {

// One turn as its reader read it: who said it ("You", "Assistant") and its
// text, as it stands in the reader's text after the speaker's header line
// (a notice that it was cut included).
struct SpokenTurn {
  std::string_view speaker;
  std::string_view text;
};

class HistoryPieces {
 public:
  virtual ~HistoryPieces() = default;
  // The next piece, valid until the following call; none at the end.
  virtual std::optional<std::string_view> next() = 0;
  // The turn that the piece next() gave last holds whole, from a reader that
  // hands over its turns; valid as long as that piece. None from a reader
  // whose text is to be split at its header lines.
  const std::optional<SpokenTurn>& turn() const { return turn_; }
  // How many turns so far were cut: their line was too long to hold whole
  // and their text says so (see cut_notice).
  size_t cut_turns() const { return cut_turns_; }
  // The lines read so far that began with NUL bytes, dropped before the line
  // was read (see LineReader).
  virtual NulRuns nul_runs() const { return {}; }

 protected:
  // Says that `piece`, the text form of one turn ("{speaker}:\n" and its
  // text, blank lines before or after it), is that turn of `speaker`, a
  // string that outlives the reader.
  void spoken(std::string_view speaker, std::string_view piece);

  size_t cut_turns_ = 0;
  std::optional<SpokenTurn> turn_;
};

// The turns of a conversation read whole, a piece each, in their text form:
// "{speaker}:\n{text}" and a blank line.
class WholeTurns : public HistoryPieces {
 public:
  struct Said {
    std::string_view speaker;  // a string that outlives the reader
    std::string text;
  };
  explicit WholeTurns(std::vector<Said> turns, size_t cut_turns = 0) : turns_(std::move(turns)) {
    cut_turns_ = cut_turns;
  }
  std::optional<std::string_view> next() override;

 private:
  std::vector<Said> turns_;
  size_t at_ = 0;
  std::string piece_;
};

// The pieces of a transcript file read a line at a time: the reader turns
// each line into its piece, and a line too long to hold whole gets the
// notice that it was cut after its text.
class LineHistory : public HistoryPieces {
 public:
  explicit LineHistory(const std::string& path) : lines_(path) {}
  bool ok() const { return lines_.ok(); }
  NulRuns nul_runs() const override { return lines_.nul_runs(); }

 protected:
  // Appends "{speaker}:\n{text}" to `piece`, and the notice when the line
  // just read was cut.
  void put_turn(std::string& piece, std::string_view speaker, std::string_view text);

  LineReader lines_;
};

// A reader of kind T (a LineHistory) of the file at `path`; none without a
// path or when the file cannot be opened.
template <typename T>
std::unique_ptr<HistoryPieces> open_line_history(const std::optional<std::string>& path) {
  if (!path) return nullptr;
  auto history = std::make_unique<T>(*path);
  if (!history->ok()) return nullptr;
  return history;
}

// Every piece joined.
std::string join_pieces(HistoryPieces& pieces);

}  // namespace vorn
