// A conversation's text as a reader hands it out, a piece at a time as its
// file is read: the pieces in order, joined, are the reader's whole text
// (read_whole_work_history, read_cursor_composer, read_codex_session). A
// conversation of any length can so be split into turns and stored without
// its text ever being held whole. A reader belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/transcripts/transcript_file.h"

namespace vorn {

class HistoryPieces {
 public:
  virtual ~HistoryPieces() = default;
  // The next piece, valid until the following call; none at the end.
  virtual std::optional<std::string_view> next() = 0;
  // How many turns so far were cut: their line was too long to hold whole
  // and their text says so (see cut_notice).
  size_t cut_turns() const { return cut_turns_; }

 protected:
  size_t cut_turns_ = 0;
};

// A text already read whole, as one piece.
class WholeText : public HistoryPieces {
 public:
  explicit WholeText(std::string text, size_t cut_turns = 0) : text_(std::move(text)) {
    cut_turns_ = cut_turns;
  }
  std::optional<std::string_view> next() override {
    if (given_) return std::nullopt;
    given_ = true;
    return std::string_view(text_);
  }

 private:
  std::string text_;
  bool given_ = false;
};

// The pieces of a transcript file read a line at a time: the reader turns
// each line into its piece, and a line too long to hold whole gets the
// notice that it was cut after its text.
class LineHistory : public HistoryPieces {
 public:
  explicit LineHistory(const std::string& path) : lines_(path) {}
  bool ok() const { return lines_.ok(); }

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
