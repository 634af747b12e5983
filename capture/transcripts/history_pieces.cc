#include "capture/transcripts/history_pieces.h"

namespace vorn {

std::string join_pieces(HistoryPieces& pieces) {
  std::string text;
  while (std::optional<std::string_view> piece = pieces.next()) text.append(*piece);
  return text;
}

}  // namespace vorn
