// Random bytes as a port: install ids, thread ids and share secrets are made
// from 16 random bytes, and a test needs to fix them or take them away.
// Implementations must be thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vorn::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // 16 bytes, or none when no randomness can be had.
  virtual std::optional<std::array<uint8_t, 16>> random_bytes() = 0;
};

// /dev/urandom; one per process.
RandomSource& system_random();

}  // namespace vorn::platform
