// The stored vector form and the turn digest.
#include "recall/embed/semantic.h"

#include <algorithm>
#include <cmath>

#include "base/text/utf8.h"

namespace vorn {

EmbeddingVector quantize_embedding(std::span<const float> v) {
  EmbeddingVector out{};
  // Components past EMBED_DIMS are dropped; a shorter input leaves the rest at zero.
  size_t n = std::min(v.size(), EMBED_DIMS);
  for (size_t i = 0; i < n; i++) {
    // std::round rounds halves away from zero.
    float scaled = std::round(v[i] * 254.0f);
    // Example: 0.6 * 254 = 152.4 rounds to 152, then is clamped to 127.
    if (scaled > 127.0f) scaled = 127.0f;
    if (scaled < -127.0f) scaled = -127.0f;
    // NaN fails both comparisons above, so only this check catches it.
    if (std::isnan(scaled)) scaled = 0.0f;
    out[i] = static_cast<int8_t>(scaled);
  }
  return out;
}

uint64_t turn_digest(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (std::string_view word : split_words(text)) {
    for (unsigned char c : word) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
    // The space byte keeps word boundaries in the hash, so "ab c" and "a bc" differ.
    h ^= 0x20;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace vorn
