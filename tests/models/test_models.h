// Shared by the embedding and search tests: where the generated test models
// are, the vector the bag-of-ids model gives (worked out independently of the
// engine), and a fixture with an index in a throw-away home and that model.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/index_db.h"
#include "recall/embed/semantic.h"
#include "tests/support/temp_home.h"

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

// Embeds every turn of the index, however long it takes.
inline EmbedPassStats embed_everything(Db& db, const EmbeddingModel& model) {
  EmbedPassOptions o;
  o.budget = std::chrono::hours(1);
  return embed_pass(db, model, o);
}

// An index in a throw-away home, and the bag-of-ids model.
class BagModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
    bag_ = load_model_from(test_model("bag.onnx"));
    ASSERT_NE(bag_, nullptr);
  }

  testing::TempHome home_;
  std::optional<Db> db_;
  EmbeddingModelPtr bag_;
};

}  // namespace vorn
