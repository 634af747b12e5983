// Small identifier helpers: random bytes, the six-character team code test and
// the hyphen trimmer for file-name slugs. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// 16 bytes from /dev/urandom; none when the device cannot be opened or read.
std::optional<std::array<uint8_t, 16>> random_bytes();

// Lower-case hexadecimal, two digits per byte, in order.
std::string hex_lower(const uint8_t* bytes, size_t n);

// True when the trimmed text is six characters of "bcdfghjkmnpqrstvwxyz23456789"
// (capitals accepted).
bool is_team_code(std::string_view text);

// The text without its leading and trailing '-' characters.
std::string trim_hyphens(std::string_view text);

}  // namespace vorn
