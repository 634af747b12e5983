// Reading ahead hands every entry over exactly as reading it on the spot
// would, whatever the helpers judged and however far they got.
#include "capture/indexing/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vorn {
namespace {

TEST(ReadAhead, EveryEntryAsReadOnTheSpot) {
  const size_t n = 500;
  auto text_of = [](size_t i) -> std::optional<ConversationText> {
    if (i % 7 == 3) return std::nullopt;  // no text
    std::string said = std::string(i % 50, 'x') + std::to_string(i);
    return ConversationText{{Turn{"You", said}}, said.size(), i % 2};
  };
  for (size_t helpers : {size_t{0}, size_t{1}, size_t{4}}) {
    std::atomic<size_t> reads{0};
    // The helpers think every fifth entry not wanted; the consumer passes
    // over every third.
    ReadAhead ahead(
        n, [](size_t i) { return i % 5 != 0; },
        [&](size_t i) {
          reads++;
          return text_of(i);
        },
        helpers, 8, 1000);
    for (size_t i = 0; i < n; i++) {
      if (i % 3 == 0) {
        ahead.pass(i);
        continue;
      }
      EXPECT_EQ(ahead.take(i), text_of(i)) << helpers << " helpers, entry " << i;
    }
    EXPECT_LE(reads.load(), n) << helpers;
  }
}

}  // namespace
}  // namespace vorn
