// SipHash-2-4 (Aumasson and Bernstein): a keyed 64-bit digest of a short
// text, made for looking values up without holding them, fast enough to be
// taken at every place of a text. Pure; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vorn {

using SipKey = std::array<uint8_t, 16>;

uint64_t siphash24(const SipKey& key, std::string_view data);

}  // namespace vorn
