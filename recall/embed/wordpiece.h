// WordPiece tokenizer: turns any text into the token ids the sentence-embedding
// model expects. Uncased BERT basic tokenisation (clean, split at white space,
// lower-case, strip accents, split punctuation and CJK ideographs) followed by
// greedy longest-match pieces against the vocabulary carried in the program.
// It never fails: whatever cannot be pieced becomes [UNK].
//
// Thread-safe: the vocabulary is built once, on the first call from whichever
// thread makes it, and is read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr uint32_t WORDPIECE_PAD = 0;
inline constexpr uint32_t WORDPIECE_UNK = 100;
inline constexpr uint32_t WORDPIECE_CLS = 101;
inline constexpr uint32_t WORDPIECE_SEP = 102;
// A piece longer than this (in code points) is one [UNK] without trying.
inline constexpr size_t WORDPIECE_MAX_PIECE_CHARS = 100;

// The ids of the text's pieces in order, without [CLS] and [SEP] (callers
// frame and window them). Empty for empty text or text of only white space and
// dropped characters. Invalid UTF-8 bytes count as U+FFFD, which is dropped.
// With max_ids, the result is the first max_ids ids of the whole text's
// encoding, and the rest of the text is not looked at.
std::vector<uint32_t> wordpiece_encode(std::string_view text, size_t max_ids = SIZE_MAX);

// The carried vocabulary: one token a line, LF-terminated; a token's id is its
// zero-based line number.
std::string_view wordpiece_vocabulary_text();

// Lookups in the vocabulary (continuation pieces carry "##").
std::optional<uint32_t> wordpiece_id(std::string_view token);
std::optional<std::string_view> wordpiece_token(uint32_t id);

}  // namespace vorn
