// A random source for tests: always the given bytes, or none (no randomness
// available). Thread-safe (it never changes).
#pragma once

#include "platform/system/random_source.h"

namespace vorn::platform {

class FixedRandom : public RandomSource {
 public:
  explicit FixedRandom(std::optional<std::array<uint8_t, 16>> bytes) : bytes_(bytes) {}
  std::optional<std::array<uint8_t, 16>> random_bytes() override { return bytes_; }

 private:
  const std::optional<std::array<uint8_t, 16>> bytes_;
};

}  // namespace vorn::platform
