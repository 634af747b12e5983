#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/siphash.h"

namespace vorn {
namespace {

// The reference vectors: key 00 01 … 0f, message 00 01 … (n - 1), at the
// lengths where the last block changes shape.
TEST(SipHash, ReferenceVectors) {
  SipKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  struct Case {
    size_t length;
    uint64_t digest;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ull},  {7, 0xab0200f58b01d137ull},  {8, 0x93f5f5799a932462ull},
      {9, 0x9e0082df0ba9e4b0ull},  {15, 0xa129ca6149be45e5ull}, {16, 0x3f2acc7f57c29bdbull},
      {63, 0x958a324ceb064572ull},
  };
  for (const Case& c : cases) {
    std::string message;
    for (size_t i = 0; i < c.length; ++i) message += static_cast<char>(i);
    EXPECT_EQ(siphash24(key, message), c.digest) << c.length;
  }
}

TEST(SipHash, AnotherKeyAnotherDigest) {
  SipKey a{}, b{};
  b[15] = 1;
  EXPECT_NE(siphash24(a, "ghp_abcdefghijklmnopqrstuvwxyz0123456789"),
            siphash24(b, "ghp_abcdefghijklmnopqrstuvwxyz0123456789"));
}

// Digests of prefixes taken in one walk, at lengths on both sides of each
// block's edge and some skipped, are the digests of those prefixes alone.
TEST(SipHash, PrefixesAreDigestedAsTextsOfTheirOwn) {
  SipKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(3 * i + 1);
  std::string text;
  for (int i = 0; i < 80; ++i) text += static_cast<char>('!' + (i * 37) % 90);
  for (size_t step : {1, 3, 7, 8, 9}) {
    SipPrefixes prefixes(key, text);
    for (size_t n = 0; n <= text.size(); n += step)
      EXPECT_EQ(prefixes.digest(n), siphash24(key, std::string_view(text).substr(0, n)))
          << "step " << step << " length " << n;
  }
  SipPrefixes same(key, text);
  EXPECT_EQ(same.digest(16), same.digest(16));
  // Taken many at once (eight side by side, the last ones in a part-filled
  // group), from the start of the text and from within it.
  for (size_t step : {1, 3, 7, 8, 9}) {
    for (size_t from : {size_t{0}, size_t{5}}) {
      std::string_view rest = std::string_view(text).substr(from);
      std::vector<uint32_t> lengths;
      for (size_t n = 0; n <= rest.size(); n += step) lengths.push_back(static_cast<uint32_t>(n));
      std::vector<uint64_t> digests(lengths.size());
      SipPrefixes(key, rest).digests(lengths, digests.data());
      for (size_t k = 0; k < lengths.size(); ++k)
        EXPECT_EQ(digests[k], siphash24(key, rest.substr(0, lengths[k])))
            << "step " << step << " from " << from << " length " << lengths[k];
    }
  }
}

}  // namespace
}  // namespace vorn
