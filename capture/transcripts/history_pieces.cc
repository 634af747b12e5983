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

std::string join_pieces(HistoryPieces& pieces) {
  std::string text;
  while (std::optional<std::string_view> piece = pieces.next()) text.append(*piece);
  return text;
}

}  // namespace vorn
