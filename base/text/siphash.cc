#include "base/text/siphash.h"

#include <cstring>

namespace vorn {

namespace {

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

uint64_t load_le(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

State initial(const SipKey& key) {
  const uint64_t k0 = load_le(key.data()), k1 = load_le(key.data() + 8);
  return State{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull,
               k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
}

// The digest of p[0, n), given the state after its whole blocks (the first
// n & ~7 bytes).
uint64_t finish(State s, const uint8_t* p, size_t n) {
  size_t i = n & ~size_t{7};
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t k = 0; i + k < n; ++k) last |= static_cast<uint64_t>(p[i + k]) << (8 * k);
  s.absorb(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t siphash24(const SipKey& key, std::string_view data) {
  State s = initial(key);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size();
  for (size_t i = 0; i + 8 <= n; i += 8) s.absorb(load_le(p + i));
  return finish(s, p, n);
}

SipPrefixes::SipPrefixes(const SipKey& key, std::string_view text) : text_(text) {
  State s = initial(key);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

uint64_t SipPrefixes::digest(size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(text_.data());
  State s{v0_, v1_, v2_, v3_};
  for (; absorbed_ + 8 <= n; absorbed_ += 8) s.absorb(load_le(p + absorbed_));
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
  return finish(s, p, n);
}

}  // namespace vorn
