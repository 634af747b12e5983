// SipHash-2-4 (Aumasson and Bernstein): a keyed 64-bit digest of a short
// text, made for looking values up without holding them, fast enough to be
// taken at every place of a text. Pure; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn {

using SipKey = std::array<uint8_t, 16>;

uint64_t siphash24(const SipKey& key, std::string_view data);

// siphash24 of a text's prefixes, asked for at lengths that never go down:
// the 8-byte blocks they share are taken in once, so the digests of many
// lengths at one place cost little more than the longest. Each digest is
// siphash24(key, text.substr(0, n)).
class SipPrefixes {
 public:
  SipPrefixes(const SipKey& key, std::string_view text);
  // n <= the text's size, and no smaller than the n asked for before.
  uint64_t digest(size_t n);
  // digest(n) of each n, in order (the same rule), into out[0, ns.size()):
  // the lengths are finished eight at a time side by side, which a
  // processor runs in little more than the time of one.
  void digests(std::span<const uint32_t> ns, uint64_t* out);

 private:
  uint64_t v0_, v1_, v2_, v3_;
  std::string_view text_;
  size_t absorbed_ = 0;  // bytes of whole blocks taken in
};

}  // namespace vorn
