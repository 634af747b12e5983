/*
 * Builds the pieces of a conversation's text. LineHistory writes one turn and its cut notice,
 * spoken marks a piece's turn text, and WholeTurns hands out stored turns one at a time.
 */
#include "capture/transcripts/history_pieces.h"

#include "capture/transcripts/transcript_text.h"

namespace vorn {

void LineHistory::put_turn(std::string& piece, std::string_view speaker, std::string_view text) {
  piece.append(speaker);
  piece.append(":\n");
  piece.append(text);
  if (lines_.cut()) {
    piece.append("\n\n");
    piece.append(cut_notice(lines_.line_bytes(), transcript_limits().line_bytes));
    cut_turns_++;
  }
}

void HistoryPieces::spoken(std::string_view speaker, std::string_view piece) {
  size_t at = piece.find(speaker);
  // The text starts after the speaker's first occurrence: piece "You:\nhi\n\n" with "You" gives
  // "hi\n\n". Without an occurrence it is the whole piece.
  std::string_view text = at == std::string_view::npos ? piece : piece.substr(at + speaker.size());
  if (text.starts_with(":\n")) text.remove_prefix(2);
  turn_ = SpokenTurn{speaker, text};
}

std::optional<std::string_view> WholeTurns::next() {
  if (at_ >= turns_.size()) {
    turn_.reset();
    return std::nullopt;
  }
  const Said& said = turns_[at_++];
  // piece_ is reused on every call, so the view returned lasts only until the next call.
  piece_.assign(said.speaker);
  piece_.append(":\n");
  piece_.append(said.text);
  piece_.append("\n\n");
  spoken(said.speaker, piece_);
  return std::string_view(piece_);
}

std::string join_pieces(HistoryPieces& pieces) {
  std::string text;
  while (std::optional<std::string_view> piece = pieces.next()) text.append(*piece);
  return text;
}

}  // namespace vorn
