// The hosted backend and the public web site, as this build knows them, and
// the one way requests reach the backend.
//
// The base address, the publishable key and the default web origin are values
// of the build (CMake cache entries VORN_BACKEND_URL, VORN_PUBLISHABLE_KEY,
// VORN_DEFAULT_WEB_ORIGIN), empty unless a release build sets them. With no
// base address or key nothing is ever sent to the backend: publishing answers
// null and the usage upload sends nothing. VORN_WEB_ORIGIN in the environment
// replaces the default web origin (sign-in, the extension download and
// published links are built on it); with neither there is no web origin.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_client.h"

namespace vorn::commands {

// The build's values; tests make their own.
struct BackendBuild {
  std::string base_address;
  std::string publishable_key;
  std::string default_web_origin;
};

const BackendBuild& built_in_backend();

struct BackendEndpoint {
  std::string base_address;  // https origin, no trailing "/"
  std::string publishable_key;
  std::optional<std::string> web_origin;  // no trailing "/"
  // Requests are sent only when both the base address and the key are known.
  bool reachable() const { return !base_address.empty() && !publishable_key.empty(); }
};

// VORN_WEB_ORIGIN when set and not blank (trimmed), else the build's default;
// trailing "/" removed; none when both are empty.
std::optional<std::string> web_origin(const BackendBuild& build);

BackendEndpoint backend_endpoint(const BackendBuild& build);

struct BackendCall {
  std::string path;                   // "/functions/v1/share-memory", "/rest/v1/counted"
  std::optional<std::string> bearer;  // the access token, when the person must be signed in
  std::string body;                   // compact JSON
  int max_time_secs = 10;
};

// One POST to the backend: headers "apikey", then "Authorization: Bearer …"
// when there is a bearer, then "Content-Type: application/json". Succeeds
// with the response body when a response came with a status below 400;
// otherwise the failure's description (never the key or the token). Nothing
// is sent when the endpoint is not reachable.
std::expected<std::string, std::string> post_to_backend(platform::HttpClient& http,
                                                        const BackendEndpoint& endpoint,
                                                        const BackendCall& call);

}  // namespace vorn::commands
