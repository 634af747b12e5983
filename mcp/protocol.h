// The MCP side of vorn-mcp: JSON-RPC 2.0 on standard input and output, one
// message per line. handle_line turns one input line into at most one reply
// line (and at most one diagnostic for standard error); serve runs the loop
// over file descriptors until the input ends. Every object written is compact
// with its members in ascending byte order of their keys.
//
// Not thread-safe: one server state belongs to one thread, and requests are
// handled strictly one after another.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_version.h"
#include "base/json/json_util.h"
#include "mcp/server_state.h"

namespace vorn {

inline constexpr std::string_view kMcpProtocolVersion = "2025-06-18";
inline constexpr std::string_view kMcpServerName = "vorn";
inline constexpr std::string_view kMcpServerVersion = kAppVersion;

inline constexpr int kRpcParseError = -32700;
inline constexpr int kRpcInvalidRequest = -32600;
inline constexpr int kRpcMethodError = -32601;
inline constexpr int kRpcInvalidParams = -32602;

// A line longer than this is refused as unparseable and skipped, so a client
// that never sends a line feed cannot make the server hold unbounded input.
inline constexpr size_t kMaxLineBytes = 64u << 20;

// The most characters of the reader's words a line on standard error quotes.
inline constexpr size_t kDiagnosticChars = 300;

inline constexpr std::string_view kNoIndexLine =
    "vorn-mcp: no index available; tools will say so rather than fail";

// What every tool and resource read answers when the index at `path` exists
// but could not be opened, for the reason given.
std::string index_problem_text(std::string_view path, std::string_view reason);

struct LineOutcome {
  std::optional<std::string> reply;       // compact JSON, without the line feed
  std::optional<std::string> diagnostic;  // a line for standard error, without the line feed
};

// One input line (its line feed and a carriage return before it already
// removed). A line that is not JSON, or not UTF-8, gets the parse-error reply
// (and a diagnostic of bounded length). A lone surrogate escape reads as
// U+FFFD, as the transcript readers read it.
// The invalid-request reply goes, once, to a batch (any array), to an "id"
// that is neither a string, a number nor null (with the id null), to a
// "method" that is not a string and to a message with an "id" but no
// "method" that is no response (it has no "result" or "error"). Anything
// else that is not a request (a notification, a response, a bare value)
// gets none. A number id is written back as its text came (a number beyond
// 64 bits, "1.0", "-0", one beyond what a double holds such as 1e400), not
// as the reader's double would print it.
LineOutcome handle_line(ServerState& state, std::string_view line);

// The text of the value of the member `key` of the top-level object in
// `text` (which must be valid JSON), exactly as written; of the last such
// member, as the reader keeps the last of a repeated key. None when the text
// is no object or has no such member.
std::optional<std::string_view> raw_member_text(std::string_view text, std::string_view key);

// The result or error of one request, as the complete reply object.
json handle_request(ServerState& state, const std::string& method, const json& id,
                    const json* params);

// The reply forms. Every text of a result and every error message goes
// through the outbound gate (recall/outbound/outbound.h); the id is echoed.
json rpc_result(const json& id, json result);
json rpc_error(const json& id, int code, std::string_view message);

// The "initialize" result.
json initialize_result();

// Reads in_fd line by line and answers on out_fd until the input ends, a read
// fails or a reply cannot be written. Diagnostics go to err_fd. Returns the
// exit status (always 0).
int serve(ServerState& state, int in_fd, int out_fd, int err_fd);

}  // namespace vorn
