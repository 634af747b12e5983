// One line of the MCP protocol (mcp/protocol.h), with no index: at most one
// reply, itself one line of compact JSON-RPC 2.0; a line that is not JSON
// gets the parse error and nothing else does; a batch gets one invalid-request
// reply; an id that is no string, number or null is never echoed; a request
// is always answered with its own id, a number id in the very text it came
// in.
#include <optional>
#include <string_view>

#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/strict_json.h"
#include "mcp/protocol.h"
#include "mcp/server_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view line = fuzz::as_text(data, size);
  if (line.find('\n') != std::string_view::npos) return 0;  // the loop splits lines first
  static ServerState* state = new ServerState();  // no index: every tool says so
  LineOutcome out = handle_line(*state, line);
  std::string_view trimmed = trim_unicode(line);
  bool json_text = is_valid_utf8(line) && fuzz::is_strict_json(trimmed);
  // A line with a surrogate escape is read as the transcript readers read text
  // (a lone one as U+FFFD), not strictly: the protocol's tests hold that case.
  if (!json_text && (trimmed.find("\\ud") != std::string_view::npos || trimmed.find("\\uD") != std::string_view::npos))
    return 0;
  std::optional<json> request = json_text ? parse_json(trimmed) : std::nullopt;
  const json* id = request ? json_member(*request, "id") : nullptr;
  const json* method = request ? json_member(*request, "method") : nullptr;
  bool batch = request && request->is_array();
  bool id_refused = id && !id->is_string() && !id->is_number() && !id->is_null();
  if (!out.reply) {
    FUZZ_CHECK(json_text || trimmed.empty(), "a line that is not JSON went unanswered");
    FUZZ_CHECK(!batch, "a batch went unanswered");
    FUZZ_CHECK(!(id && method && method->is_string()), "a request went unanswered");
    return 0;
  }
  FUZZ_CHECK(out.reply->find('\n') == std::string::npos, "a reply spans lines");
  std::optional<json> reply = parse_json(*out.reply);
  FUZZ_CHECK(reply && reply->is_object(), "a reply is not a JSON object");
  FUZZ_CHECK(json_string(*reply, "jsonrpc") == "2.0", "a reply is not JSON-RPC 2.0");
  const json* error = json_member(*reply, "error");
  bool parse_error = error && json_int(*error, "code") == kRpcParseError;
  FUZZ_CHECK(parse_error == !json_text, json_text ? "JSON was answered as unparseable"
                                                  : "a line that is not JSON was answered as a request");
  FUZZ_CHECK(parse_error == out.diagnostic.has_value(), "a parse error without its diagnostic, or the reverse");
  if (batch || id_refused) {
    FUZZ_CHECK(error && json_int(*error, "code") == kRpcInvalidRequest && json_member(*reply, "id") &&
                   json_member(*reply, "id")->is_null(),
               batch ? "a batch was answered other than as one invalid request"
                     : "an id that is no string, number or null was not refused");
  } else if (!parse_error) {
    FUZZ_CHECK(request && request->is_object() && json_member(*reply, "id") &&
                   *json_member(*reply, "id") == (id ? *id : json(nullptr)),
               "a reply does not carry its request's id");
    // A number id is written back as it was written, not as the reader's
    // double prints it.
    if (id && id->is_number()) {
      std::optional<std::string_view> raw = raw_member_text(trimmed, "id");
      FUZZ_CHECK(raw && out.reply->find("\"id\":" + std::string(*raw)) != std::string::npos,
                 "a number id came back changed");
    }
  }
  return 0;
}
