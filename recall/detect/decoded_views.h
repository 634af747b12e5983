// The views a text is also read through, so that a credential hidden by an
// encoding is seen as what it is: JSON string escapes decoded (\n, \", \\,
// \uXXXX and the \x1b, \e, \033 of escaped terminal codes), HTML entities
// decoded, percent-encoding decoded, and terminal escape sequences (colour
// codes, also ones that lost their escape, window titles, links) removed;
// and a view where a string literal continued on the next line ("…"\n
// "…", implicit concatenation or "+") is read as one. Every byte of a view is mapped back to the bytes of the
// text it came from, so what is found in a view replaces its encoded form.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::credential {

// What one decoding pass changed: the bytes [out_at, out_at + out_size) of
// its output (none for what it removed) came from [in_at, in_end) of its
// input; every other byte of its output is a byte of its input copied.
struct ViewChange {
  uint32_t out_at = 0, out_size = 0;
  uint32_t in_at = 0, in_end = 0;
};

struct DecodedView {
  std::string text;
  // The passes from the original text to the view, first to last, each
  // with its changes in order: only where a pass changed something is
  // anything kept, so a view costs little more than its text.
  std::vector<std::vector<ViewChange>> passes;
  // Where a literal was joined to the next: positions in the view where
  // two pieces meet (only in the joined-literals view).
  std::vector<uint32_t> joins;

  // The original bytes of the view's [at, end): from where its first byte
  // came from to where its last byte's came to an end.
  std::pair<size_t, size_t> original(size_t at, size_t end) const;
};

// The text with its escapes and encodings decoded and terminal codes
// removed; none when it holds none.
std::optional<DecodedView> decoded_view(std::string_view text);

// The text (or a view of it) with string literals continued on the next
// line joined; none when it has none.
std::optional<DecodedView> joined_literals_view(std::string_view text,
                                                const DecodedView* of = nullptr);

}  // namespace vorn::credential
