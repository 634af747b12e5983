// Shared by the embedding tests: where the generated test models are, and the
// vector the bag-of-ids model gives, worked out independently of the engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "recall/semantic.h"

namespace vorn {

inline std::string test_model(const std::string& name) {
  return std::string(VORN_TEST_MODELS_DIR) + "/" + name;
}

// bag.onnx maps each position to the one-hot vector of (id mod 384), so the
// pooled unit vector is the normalised histogram of the framed ids.
inline std::vector<float> bag_vector(const std::vector<uint32_t>& framed_ids) {
  std::vector<double> counts(EMBED_DIMS, 0.0);
  for (uint32_t id : framed_ids) counts[id % EMBED_DIMS] += 1.0;
  double norm = 0;
  for (double c : counts) norm += c * c;
  norm = std::sqrt(norm);
  std::vector<float> out(EMBED_DIMS);
  for (size_t k = 0; k < EMBED_DIMS; k++) out[k] = static_cast<float>(counts[k] / norm);
  return out;
}

}  // namespace vorn
