// The kernels behind embedding_similarities, one per instruction set. Every
// kernel gives bit-for-bit the same floats (the same 32 partial sums folded in
// the same tree); the fastest one the processor has is used. Exposed so that
// tests can hold each against the others. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recall/embed/semantic.h"

namespace vorn {

enum class SimilarityKernel { PORTABLE, AVX2, AVX512 };

bool similarity_kernel_available(SimilarityKernel kernel);

// embedding_similarities with the given kernel (which must be available).
void similarities_with(SimilarityKernel kernel, const float* query, const int8_t* stored,
                       size_t count, float* out);

}  // namespace vorn
