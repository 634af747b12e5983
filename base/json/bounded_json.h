// Reading one JSON value too large to hold whole (a transcript line of a
// hundred megabytes: a pasted log, a tool's output) from its bytes in pieces,
// into a copy of bounded size. Texts are kept until `keep_bytes` of them are
// kept (a text that would pass the mark is cut at a character boundary);
// every text after that still keeps its first kSmallTextBytes, so the short
// fields that follow a huge one (a time, a type) survive; keys keep their
// first kSmallTextBytes; past kMaxKeptValues values nothing more is kept.
// What cannot be decoded (bytes that are not UTF-8, lone surrogate escapes)
// reads as U+FFFD. Memory stays within a small multiple of `keep_bytes`
// whatever the size of the value. Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json/json_util.h"

namespace vorn {

inline constexpr size_t kSmallTextBytes = 256;
inline constexpr size_t kMaxKeptValues = 16384;

struct BoundedJson {
  // The copy; none when the bytes are not one JSON value (or nest deeper
  // than kMaxJsonDepth).
  std::optional<json> value;
  // Whether anything of the value was left out of the copy.
  bool cut = false;
};

// Reads the value from the pieces `more` hands over in order, until it gives
// an empty piece. Stops asking once the bytes cannot be JSON any more.
BoundedJson read_bounded_json(const std::function<std::string_view()>& more, size_t keep_bytes);

// The same over bytes already in memory.
BoundedJson read_bounded_json(std::string_view text, size_t keep_bytes);

}  // namespace vorn
