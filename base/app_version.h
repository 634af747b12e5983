// The application's version: sent with every batch of usage counters, and
// the version vorn-mcp reports as its server's.
#pragma once

#include <string_view>

namespace vorn {

inline constexpr std::string_view kAppVersion = "0.9.19";

}  // namespace vorn
