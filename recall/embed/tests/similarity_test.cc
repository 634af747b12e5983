/*
 * Checks that every similarity kernel the processor supports returns floats identical to
 * defined_order, a scalar restatement of the fixed summation tree. The results are compared with
 * memcmp, not a tolerance, because the kernels promise bit-equal output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "recall/embed/similarity_kernels.h"

namespace vorn {
namespace {

// The defined order written out plainly: component i into partial sum i % 32,
// then (s[j] + s[8+j]) + (s[16+j] + s[24+j]) for j < 8, folded pairwise.
float defined_order(const float* q, const int8_t* s) {
  // Component i goes into partial sum i % 32, the same lane each kernel uses.
  float acc[32] = {};
  for (size_t i = 0; i < EMBED_DIMS; i++) acc[i % 32] += q[i] * static_cast<float>(s[i]);
  float t[8];
  for (int j = 0; j < 8; j++) t[j] = (acc[j] + acc[8 + j]) + (acc[16 + j] + acc[24 + j]);
  return (((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]))) / 254.0f;
}

TEST(SimilarityKernels, EveryKernelGivesTheSameFloats) {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0.0f, 0.05f);
  const size_t n = 257;
  std::vector<float> q(EMBED_DIMS);
  std::vector<int8_t> stored(n * EMBED_DIMS);
  for (float& x : q) x = normal(rng);
  // Gives values from -127 to 127, never -128, matching what quantize_embedding produces.
  for (int8_t& b : stored) b = static_cast<int8_t>(static_cast<int>(rng() % 255) - 127);
  std::vector<float> want(n);
  for (size_t r = 0; r < n; r++) want[r] = defined_order(q.data(), &stored[r * EMBED_DIMS]);
  int checked = 0;
  for (SimilarityKernel k :
       {SimilarityKernel::PORTABLE, SimilarityKernel::AVX2, SimilarityKernel::AVX512}) {
    if (!similarity_kernel_available(k)) continue;
    checked++;
    std::vector<float> got(n);
    similarities_with(k, q.data(), stored.data(), n, got.data());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), n * sizeof(float)), 0)
        << "kernel " << static_cast<int>(k);
  }
  // At least one kernel, normally PORTABLE, must have been checked.
  EXPECT_GE(checked, 1);
  std::vector<float> best(n);
  embedding_similarities(q.data(), stored.data(), n, best.data());
  EXPECT_EQ(std::memcmp(best.data(), want.data(), n * sizeof(float)), 0);
  // A short stored vector is a zero-padded one.
  std::vector<int8_t> head(stored.begin(), stored.begin() + 100);
  std::vector<int8_t> padded(head);
  padded.resize(EMBED_DIMS, 0);
  // Exact float equality, not a tolerance: the first 100 components padded with zeros must sum in
  // the same order.
  EXPECT_EQ(embedding_similarity(q, head), defined_order(q.data(), padded.data()));
}

}  // namespace
}  // namespace vorn
