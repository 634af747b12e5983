// The full-text excerpt of a text that is not stored as it is shown (a turn
// with its credentials replaced, for a reader outside the machine): made as
// the search makes the excerpts of stored turns, by FTS5's snippet() over the
// same tokenizer, so it looks the same: matched words between « and », cut
// ends marked …, at most 18 tokens.
//
// Thread-safe: each thread keeps its own small in-memory table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// None when the query has no terms or the text does not hold them all.
std::optional<std::string> text_excerpt(std::string_view text, std::string_view query);

}  // namespace vorn
