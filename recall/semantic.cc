// The stored vector form, the similarity and the turn digest.
#include "recall/semantic.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "index/utf8.h"

namespace vorn {

EmbeddingVector quantize_embedding(std::span<const float> v) {
  EmbeddingVector out{};
  size_t n = std::min(v.size(), EMBED_DIMS);
  for (size_t i = 0; i < n; i++) {
    // std::round rounds halves away from zero.
    float scaled = std::round(v[i] * 254.0f);
    if (scaled > 127.0f) scaled = 127.0f;
    if (scaled < -127.0f) scaled = -127.0f;
    if (std::isnan(scaled)) scaled = 0.0f;
    out[i] = static_cast<int8_t>(scaled);
  }
  return out;
}

namespace {

// Component i is added to partial sum i % 32; the 32 sums are then folded in a
// fixed tree. Products and sums are separate float operations (never fused),
// so the vector form below gives bit-for-bit the same result.
constexpr size_t kLanes = 32;
static_assert(EMBED_DIMS % kLanes == 0);

float fold_lanes(const float* t) {  // t: 8 lanes
  return ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
}

float similarity_portable(const float* q, const int8_t* s) {
  float acc[kLanes] = {};
  for (size_t i = 0; i < EMBED_DIMS; i += kLanes)
    for (size_t l = 0; l < kLanes; l++) acc[l] += q[i + l] * static_cast<float>(s[i + l]);
  float t[8];
  for (size_t j = 0; j < 8; j++) t[j] = (acc[j] + acc[8 + j]) + (acc[16 + j] + acc[24 + j]);
  return fold_lanes(t);
}

#if defined(__x86_64__)
// AVX2 without FMA, so the compiler cannot fuse the multiply into the add.
__attribute__((target("avx2"))) float similarity_avx2(const float* q, const int8_t* s) {
  __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                    _mm256_setzero_ps()};
  for (size_t i = 0; i < EMBED_DIMS; i += kLanes) {
    for (size_t k = 0; k < 4; k++) {
      size_t at = i + 8 * k;
      __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at));
      __m256 sv = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes));
      acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(_mm256_loadu_ps(q + at), sv));
    }
  }
  __m256 t = _mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3]));
  float lanes[8];
  _mm256_storeu_ps(lanes, t);
  return fold_lanes(lanes);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

float embedding_similarity_dims(const float* query, const int8_t* stored) {
#if defined(__x86_64__)
  if (kHasAvx2) return similarity_avx2(query, stored) / 254.0f;
#endif
  return similarity_portable(query, stored) / 254.0f;
}

float embedding_similarity(std::span<const float> query, std::span<const int8_t> stored) {
  size_t n = std::min({query.size(), stored.size(), EMBED_DIMS});
  float q[EMBED_DIMS] = {};
  int8_t s[EMBED_DIMS] = {};
  std::copy_n(query.begin(), n, q);
  std::copy_n(stored.begin(), n, s);
  return embedding_similarity_dims(q, s);
}

uint64_t turn_digest(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (std::string_view word : split_words(text)) {
    for (unsigned char c : word) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
    h ^= 0x20;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace vorn
