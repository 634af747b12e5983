// The pill's offset from its home position, kept in the setting `pill_offset`
// as "x,y". Pure.
#pragma once

#include <optional>
#include <string_view>

namespace vorn::shell {

struct PillOffset {
  double x = 0;
  double y = 0;
  bool operator==(const PillOffset&) const = default;
};

// Splits at the first comma and reads each side as a whole decimal
// floating-point number ("12.5,-40" gives (12.5, -40)); none when either side
// does not read ("12,x", "12", "1,2,3", "").
std::optional<PillOffset> parse_pill_offset(std::string_view text);

}  // namespace vorn::shell
