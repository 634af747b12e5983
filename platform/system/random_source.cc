/*
 * Serves random bytes from vorn::random_bytes through one process-wide SystemRandom, built on
 * first use.
 */
#include "platform/system/random_source.h"

#include "base/text/ids.h"

namespace vorn::platform {

namespace {

class SystemRandom : public RandomSource {
 public:
  std::optional<std::array<uint8_t, 16>> random_bytes() override { return vorn::random_bytes(); }
};

}  // namespace

RandomSource& system_random() {
  static SystemRandom source;
  return source;
}

}  // namespace vorn::platform
