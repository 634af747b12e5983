// The similarity kernels: one fixed summation order, computed with plain
// C++ or with AVX2 or AVX-512 where the processor has them.
#include <algorithm>

#include "recall/embed/similarity_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorn {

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
// The vector forms keep the lanes and the folding order of the portable one;
// the library is built with -ffp-contract=off, so no multiply is fused into
// its add.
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
  // Lane j of t: (acc[j] + acc[8 + j]) + (acc[16 + j] + acc[24 + j]).
  __m256 t = _mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3]));
  float lanes[8];
  _mm256_storeu_ps(lanes, t);
  return fold_lanes(lanes);
}

__attribute__((target("avx512f"))) float similarity_avx512(const float* q, const int8_t* s) {
  // The masked forms with a full mask: the plain ones start from an
  // undefined register, which GCC warns about.
  const __mmask16 all = 0xFFFF;
  __m512 lo = _mm512_setzero_ps(), hi = _mm512_setzero_ps();  // lanes 0-15, 16-31
  for (size_t i = 0; i < EMBED_DIMS; i += kLanes) {
    __m512 a = _mm512_maskz_cvtepi32_ps(
        all,
        _mm512_maskz_cvtepi8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
    __m512 b = _mm512_maskz_cvtepi32_ps(
        all, _mm512_maskz_cvtepi8_epi32(
                 all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16))));
    lo = _mm512_add_ps(lo, _mm512_mul_ps(_mm512_loadu_ps(q + i), a));
    hi = _mm512_add_ps(hi, _mm512_mul_ps(_mm512_loadu_ps(q + i + 16), b));
  }
  float acc[kLanes];
  _mm512_storeu_ps(acc, lo);
  _mm512_storeu_ps(acc + 16, hi);
  float t[8];
  for (size_t j = 0; j < 8; j++) t[j] = (acc[j] + acc[8 + j]) + (acc[16 + j] + acc[24 + j]);
  return fold_lanes(t);
}

// A scan reads the vectors once, from memory rather than the caches, and
// the processor's own prefetching stops at every page boundary (a page holds
// ten or eleven vectors): asked for the vector this many ahead, the memory
// is read while the ones before it are compared.
constexpr size_t kPrefetchAhead = 8;

inline void prefetch_vector(const int8_t* v) {
  for (size_t at = 0; at < EMBED_DIMS; at += 64)
    _mm_prefetch(reinterpret_cast<const char*>(v + at), _MM_HINT_T0);
}

__attribute__((target("avx512f"))) void similarities_avx512(const float* q, const int8_t* s,
                                                            size_t n, float* out) {
  for (size_t r = 0; r < n; r++) {
    if (r + kPrefetchAhead < n) prefetch_vector(s + (r + kPrefetchAhead) * EMBED_DIMS);
    out[r] = similarity_avx512(q, s + r * EMBED_DIMS) / 254.0f;
  }
}

__attribute__((target("avx2"))) void similarities_avx2(const float* q, const int8_t* s, size_t n,
                                                       float* out) {
  for (size_t r = 0; r < n; r++) {
    if (r + kPrefetchAhead < n) prefetch_vector(s + (r + kPrefetchAhead) * EMBED_DIMS);
    out[r] = similarity_avx2(q, s + r * EMBED_DIMS) / 254.0f;
  }
}

#endif

}  // namespace

bool similarity_kernel_available(SimilarityKernel kernel) {
  switch (kernel) {
    case SimilarityKernel::PORTABLE:
      return true;
#if defined(__x86_64__)
    case SimilarityKernel::AVX2:
      return __builtin_cpu_supports("avx2");
    case SimilarityKernel::AVX512:
      return __builtin_cpu_supports("avx512f");
#else
    default:
      return false;
#endif
  }
  return false;
}

void similarities_with(SimilarityKernel kernel, const float* query, const int8_t* stored,
                       size_t count, float* out) {
#if defined(__x86_64__)
  if (kernel == SimilarityKernel::AVX512) return similarities_avx512(query, stored, count, out);
  if (kernel == SimilarityKernel::AVX2) return similarities_avx2(query, stored, count, out);
#endif
  for (size_t r = 0; r < count; r++)
    out[r] = similarity_portable(query, stored + r * EMBED_DIMS) / 254.0f;
}

void embedding_similarities(const float* query, const int8_t* stored, size_t count, float* out) {
  static const SimilarityKernel best =
      similarity_kernel_available(SimilarityKernel::AVX512) ? SimilarityKernel::AVX512
      : similarity_kernel_available(SimilarityKernel::AVX2) ? SimilarityKernel::AVX2
                                                            : SimilarityKernel::PORTABLE;
  similarities_with(best, query, stored, count, out);
}

float embedding_similarity_dims(const float* query, const int8_t* stored) {
  float out;
  embedding_similarities(query, stored, 1, &out);
  return out;
}

float embedding_similarity(std::span<const float> query, std::span<const int8_t> stored) {
  size_t n = std::min({query.size(), stored.size(), EMBED_DIMS});
  float q[EMBED_DIMS] = {};
  int8_t s[EMBED_DIMS] = {};
  std::copy_n(query.begin(), n, q);
  std::copy_n(stored.begin(), n, s);
  return embedding_similarity_dims(q, s);
}

}  // namespace vorn
