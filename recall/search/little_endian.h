// Integers as little-endian bytes of a fixed width, the form of the blobs
// the credentials record keeps (secrets_record.h, turn_cuts.h). Pure;
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

inline void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The integer at the front of `in`, taken off it; none when `in` is shorter.
inline std::optional<uint64_t> get_le(std::string_view& in, int bytes) {
  if (in.size() < static_cast<size_t>(bytes)) return std::nullopt;
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(bytes);
  return v;
}

}  // namespace vorn
