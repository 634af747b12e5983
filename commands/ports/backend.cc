#include "commands/ports/backend.h"

#include <cstdlib>

// The build's values, written by CMake from its cache (see CMakeLists.txt).
#include "backend_build_values.inc"

namespace vorn::commands {
namespace {

// Answers of the backend are small JSON objects; anything bigger is not one.
constexpr size_t kMaxAnswerBytes = 256 * 1024;

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string_view trim_space(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

const BackendBuild& built_in_backend() {
  static const BackendBuild build{
      without_trailing_slashes(kBuildBackendUrl),
      kBuildPublishableKey,
      kBuildWebOrigin,
  };
  return build;
}

std::optional<std::string> web_origin(const BackendBuild& build) {
  if (const char* env = std::getenv("VORN_WEB_ORIGIN")) {
    std::string trimmed = without_trailing_slashes(std::string(trim_space(env)));
    if (!trim_space(env).empty()) return trimmed;
  }
  std::string fallback = without_trailing_slashes(build.default_web_origin);
  if (fallback.empty()) return std::nullopt;
  return fallback;
}

BackendEndpoint backend_endpoint(const BackendBuild& build) {
  return BackendEndpoint{without_trailing_slashes(build.base_address), build.publishable_key,
                         web_origin(build)};
}

std::expected<std::string, std::string> post_to_backend(platform::HttpClient& http,
                                                        const BackendEndpoint& endpoint,
                                                        const BackendCall& call) {
  if (!endpoint.reachable()) return std::unexpected(std::string("no backend in this build"));
  platform::HttpRequest request;
  request.method = "POST";
  request.url = endpoint.base_address + call.path;
  request.headers.emplace_back("apikey", endpoint.publishable_key);
  if (call.bearer) request.headers.emplace_back("Authorization", "Bearer " + *call.bearer);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = call.body;
  request.max_time_secs = call.max_time_secs;
  request.max_response_bytes = kMaxAnswerBytes;
  std::expected<platform::HttpResponse, std::string> response = http.send(request);
  if (!response) return std::unexpected(response.error());
  if (response->status >= 400)
    return std::unexpected("the backend answered " + std::to_string(response->status));
  return std::move(response->body);
}

}  // namespace vorn::commands
