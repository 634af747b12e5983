#include "base/text/siphash.h"

#include <bit>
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

// The last word of p[0, n): its bytes after the whole blocks, and n.
uint64_t last_word(const uint8_t* p, size_t n) {
  size_t i = n & ~size_t{7};
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t k = 0; i + k < n; ++k) last |= static_cast<uint64_t>(p[i + k]) << (8 * k);
  return last;
}

// The digest of p[0, n), given the state after its whole blocks (the first
// n & ~7 bytes).
uint64_t finish(State s, const uint8_t* p, size_t n) {
  s.absorb(last_word(p, n));
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The last word of text[0, n), read eight bytes at once where the text
// goes on that far.
uint64_t last_word_of(std::string_view text, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = n & ~size_t{7}, tail = n & 7;
  if (std::endian::native != std::endian::little || i + 8 > text.size()) return last_word(p, n);
  uint64_t word;
  std::memcpy(&word, p + i, 8);
  word = tail ? word & ((uint64_t{1} << (8 * tail)) - 1) : 0;
  return word | (static_cast<uint64_t>(n & 0xff) << 56);
}

// Up to kLanes digests finished side by side: each lane's state after its
// whole blocks, and its last word.
constexpr size_t kLanes = 8;
struct Lanes8 {
  alignas(32) uint64_t v0[kLanes], v1[kLanes], v2[kLanes], v3[kLanes], m[kLanes];
};

void finish_lanes_plain(const Lanes8& l, size_t n, uint64_t* out) {
  for (size_t k = 0; k < n; ++k) {
    State s{l.v0[k], l.v1[k], l.v2[k], l.v3[k]};
    s.absorb(l.m[k]);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    s.round();
    out[k] = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same four lanes to a register (on processors with AVX2), two
// registers' worth at once: the rounds of one wait on each other, those of
// the other fill the gaps.
typedef uint64_t Quad __attribute__((vector_size(32)));

#define VORN_ROTL(x, b) (((x) << (b)) | ((x) >> (64 - (b))))
#define VORN_SIP_ROUND(v0, v1, v2, v3) \
  do {                                \
    v0 += v1;                         \
    v1 = VORN_ROTL(v1, 13);           \
    v1 ^= v0;                         \
    v0 = VORN_ROTL(v0, 32);           \
    v2 += v3;                         \
    v3 = VORN_ROTL(v3, 16);           \
    v3 ^= v2;                         \
    v0 += v3;                         \
    v3 = VORN_ROTL(v3, 21);           \
    v3 ^= v0;                         \
    v2 += v1;                         \
    v1 = VORN_ROTL(v1, 17);           \
    v1 ^= v2;                         \
    v2 = VORN_ROTL(v2, 32);           \
  } while (0)
#define VORN_TWO_ROUNDS()                \
  do {                                   \
    VORN_SIP_ROUND(a0, a1, a2, a3);      \
    VORN_SIP_ROUND(b0, b1, b2, b3);      \
  } while (0)

// Loaded and stored a word at a time (memcpy of a vector in these is a call).
#define VORN_FINISH_LANES(name, targets)                                              \
  __attribute__((target(targets))) void name(const Lanes8& l, size_t n, uint64_t* out) { \
  Quad a0, a1, a2, a3, am, b0, b1, b2, b3, bm; \
  a0 = Quad{l.v0[0], l.v0[1], l.v0[2], l.v0[3]}; \
  a1 = Quad{l.v1[0], l.v1[1], l.v1[2], l.v1[3]}; \
  a2 = Quad{l.v2[0], l.v2[1], l.v2[2], l.v2[3]}; \
  a3 = Quad{l.v3[0], l.v3[1], l.v3[2], l.v3[3]}; \
  am = Quad{l.m[0], l.m[1], l.m[2], l.m[3]}; \
  b0 = Quad{l.v0[4], l.v0[5], l.v0[6], l.v0[7]}; \
  b1 = Quad{l.v1[4], l.v1[5], l.v1[6], l.v1[7]}; \
  b2 = Quad{l.v2[4], l.v2[5], l.v2[6], l.v2[7]}; \
  b3 = Quad{l.v3[4], l.v3[5], l.v3[6], l.v3[7]}; \
  bm = Quad{l.m[4], l.m[5], l.m[6], l.m[7]}; \
  a3 ^= am; \
  b3 ^= bm; \
  VORN_TWO_ROUNDS(); \
  VORN_TWO_ROUNDS(); \
  a0 ^= am; \
  b0 ^= bm; \
  a2 ^= 0xff; \
  b2 ^= 0xff; \
  VORN_TWO_ROUNDS(); \
  VORN_TWO_ROUNDS(); \
  VORN_TWO_ROUNDS(); \
  VORN_TWO_ROUNDS(); \
  Quad a = a0 ^ a1 ^ a2 ^ a3, b = b0 ^ b1 ^ b2 ^ b3; \
  for (size_t k = 0; k < n; ++k) out[k] = k < 4 ? a[k] : b[k - 4]; \
}

VORN_FINISH_LANES(finish_lanes_avx2, "avx2")
// With AVX-512 a lane turns its bits in one step (the same code).
VORN_FINISH_LANES(finish_lanes_avx512, "avx2,avx512f,avx512vl")

#undef VORN_FINISH_LANES
#undef VORN_TWO_ROUNDS
#undef VORN_SIP_ROUND
#undef VORN_ROTL

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool has_avx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return has;
}
#endif

void finish_lanes(const Lanes8& l, size_t n, uint64_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (has_avx512()) {
    finish_lanes_avx512(l, n, out);
    return;
  }
  if (has_avx2()) {
    finish_lanes_avx2(l, n, out);
    return;
  }
#endif
  finish_lanes_plain(l, n, out);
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

void SipPrefixes::digests(std::span<const uint32_t> ns, uint64_t* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(text_.data());
  State s{v0_, v1_, v2_, v3_};
  Lanes8 lanes;
  size_t filled = 0;
  for (size_t i = 0; i < ns.size(); ++i) {
    for (; absorbed_ + 8 <= ns[i]; absorbed_ += 8) s.absorb(load_le(p + absorbed_));
    lanes.v0[filled] = s.v0;
    lanes.v1[filled] = s.v1;
    lanes.v2[filled] = s.v2;
    lanes.v3[filled] = s.v3;
    lanes.m[filled] = last_word_of(text_, ns[i]);
    if (++filled == kLanes) {
      finish_lanes(lanes, kLanes, out + i + 1 - kLanes);
      filled = 0;
    }
  }
  if (filled) {
    // The lanes not filled repeat the first (every lane is read).
    for (size_t k = filled; k < kLanes; ++k) {
      lanes.v0[k] = lanes.v0[0];
      lanes.v1[k] = lanes.v1[0];
      lanes.v2[k] = lanes.v2[0];
      lanes.v3[k] = lanes.v3[0];
      lanes.m[k] = lanes.m[0];
    }
    finish_lanes(lanes, filled, out + ns.size() - filled);
  }
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

}  // namespace vorn
