#include "capture/indexing/turn_splitter.h"

#include "base/text/utf8.h"

namespace vorn {

void TurnSplitter::block(std::string_view text, std::vector<Turn>& done) {
  std::string_view piece = trim_unicode(text);
  if (piece.empty()) return;
  size_t header_end = piece.find(":\n");
  if (header_end != std::string_view::npos) {
    std::string_view role = piece.substr(0, header_end);
    if (role == "You" || role == "Assistant" || role == "Exchange") {
      if (turn_) done.push_back(std::move(*turn_));
      turn_ = Turn{std::string(role), std::string(piece.substr(header_end + 2))};
      return;
    }
  }
  if (!turn_) {
    turn_ = Turn{"Exchange", std::string(piece)};
  } else {
    turn_->body.append("\n\n");
    turn_->body.append(piece);
  }
}

void TurnSplitter::feed(std::string_view piece, std::vector<Turn>& done) {
  // A blank line may begin at the end of the block held and end in this
  // piece: the search starts one byte back.
  size_t from = 0;
  if (!rest_.empty()) {
    size_t held = rest_.size();
    rest_.append(piece);
    size_t cut = rest_.find("\n\n", held - 1);
    if (cut == std::string::npos) return;
    block(std::string_view(rest_).substr(0, cut), done);
    from = cut + 2 - held;  // into `piece`
    rest_.clear();
  }
  while (from <= piece.size()) {
    size_t cut = piece.find("\n\n", from);
    if (cut == std::string_view::npos) {
      rest_.assign(piece.substr(from));
      return;
    }
    block(piece.substr(from, cut - from), done);
    from = cut + 2;
  }
}

void TurnSplitter::feed_turn(std::string_view speaker, std::string_view text,
                            std::vector<Turn>& done) {
  finish(done);
  Turn turn{std::string(speaker), {}};
  size_t from = 0;
  while (from <= text.size()) {
    size_t cut = text.find("\n\n", from);
    // As in a split text, where the header line begins the turn's first
    // block, that block keeps the white space it starts with.
    std::string_view block = text.substr(from, cut - from);
    block = turn.body.empty() && !trim_unicode(block).empty() ? trim_unicode_end(block)
                                                              : trim_unicode(block);
    if (!block.empty()) {
      if (!turn.body.empty()) turn.body.append("\n\n");
      turn.body.append(block);
    }
    if (cut == std::string_view::npos) break;
    from = cut + 2;
  }
  if (!turn.body.empty()) done.push_back(std::move(turn));
}

void TurnSplitter::feed_piece(const HistoryPieces& reader, std::string_view piece,
                              std::vector<Turn>& done) {
  if (const std::optional<SpokenTurn>& turn = reader.turn())
    feed_turn(turn->speaker, turn->text, done);
  else
    feed(piece, done);
}

void TurnSplitter::finish(std::vector<Turn>& done) {
  block(rest_, done);
  rest_.clear();
  if (turn_) done.push_back(std::move(*turn_));
  turn_.reset();
}

std::vector<Turn> read_turns(HistoryPieces& reader, size_t& bytes) {
  std::vector<Turn> turns;
  TurnSplitter splitter;
  while (std::optional<std::string_view> piece = reader.next()) {
    bytes += piece->size();
    splitter.feed_piece(reader, *piece, turns);
  }
  splitter.finish(turns);
  return turns;
}

std::vector<Turn> split_turns(std::string_view text) {
  std::vector<Turn> turns;
  TurnSplitter splitter;
  splitter.feed(text, turns);
  splitter.finish(turns);
  return turns;
}

}  // namespace vorn
