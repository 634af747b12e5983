// The one version of every program built here: the application's, the one
// vorn-mcp reports as its server's, and the one sent with usage counters.
// The pages carry the same text (shell/web/src/shared/features.ts).
#pragma once

#include <string_view>

namespace vorn {

inline constexpr std::string_view kAppVersion = "0.9.19";

}  // namespace vorn
