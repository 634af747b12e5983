// The line protocol: in-process through handle_line, and through the real
// program for what only a process shows (stdin framing, stderr, exit status).
#include "mcp/protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "mcp/tests/child_process.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using testing::McpChild;
using testing::ProgramRun;
using testing::run_program;
using testing::TempHome;

constexpr const char* kParseErrorReply =
    R"({"error":{"code":-32700,"message":"invalid JSON"},"id":null,"jsonrpc":"2.0"})";
constexpr const char* kUnparseablePrefix = "vorn-mcp: unparseable message: ";

constexpr const char* kInitializeReply =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{"listChanged":false,)"
    R"("subscribe":false},"tools":{"listChanged":false}},"instructions":"Vorn holds this )"
    R"(person's AI conversations and a memory of each project, on their own machine. Their )"
    R"(project memories are available as resources, alongside any live thread, which is one )"
    R"(conversation that has already moved between assistants. Read the thread for this )"
    R"(project if there is one and the memory otherwise, before answering, rather than asking )"
    R"(them to repeat what was already decided. Also call get_memory, and how_i_work before )"
    R"(writing anything in their voice or their codebase.","protocolVersion":"2025-06-18",)"
    R"("serverInfo":{"name":"vorn","version":"0.9.19"}}})";

struct LineCase {
  const char* name;
  std::string line;
  std::optional<std::string> reply;  // none: no reply at all
  bool with_index = false;
};

class ProtocolLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProtocolLines, AnswersExactly) {
  const LineCase& c = GetParam();
  TempHome home;
  ServerState state;
  if (c.with_index) state.db = open_index();
  ASSERT_EQ(c.with_index, state.db.has_value());
  LineOutcome out = handle_line(state, c.line);
  EXPECT_EQ(out.reply, c.reply);
  bool parse_error = c.reply && *c.reply == kParseErrorReply;
  ASSERT_EQ(out.diagnostic.has_value(), parse_error);
  if (parse_error) {
    EXPECT_TRUE(out.diagnostic->starts_with(kUnparseablePrefix));
  }
}

constexpr const char* kBatchReply =
    R"({"error":{"code":-32600,"message":"invalid request: a batch (an array of requests) is not )"
    R"(served; send each request as an object on a line of its own"},"id":null,"jsonrpc":"2.0"})";
constexpr const char* kIdRefusedReply =
    R"({"error":{"code":-32600,"message":"invalid request: \"id\" must be a string, a number or )"
    R"(null"},"id":null,"jsonrpc":"2.0"})";
constexpr const char* kCallParamsReply =
    R"({"error":{"code":-32602,"message":"The params of tools/call must be an object naming the )"
    R"(tool in \"name\"."},"id":3,"jsonrpc":"2.0"})";

const std::string kNoIndexTool =
    R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"Vorn has not indexed anything on )"
    R"(this machine yet. Open the Vorn app once and it will read the conversations already on )"
    R"(disk.","type":"text"}],"isError":true}})";

INSTANTIATE_TEST_SUITE_P(
    Table, ProtocolLines,
    ::testing::Values(
        LineCase{"empty", "", std::nullopt},
        LineCase{"blanks", " \t  ", std::nullopt},
        LineCase{"leading_blanks", "   {\"id\":1,\"method\":\"ping\"}",
                 R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        LineCase{"no_jsonrpc_member_is_served", R"({"method":"ping","id":2})",
                 R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        LineCase{"notification", R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        LineCase{"null_id", R"({"id":null,"method":"ping"})",
                 R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        LineCase{"string_id", R"({"id":"a-1","method":"ping"})",
                 R"({"id":"a-1","jsonrpc":"2.0","result":{}})"},
        // An id is a string, a number or null: any other is refused, not
        // echoed as if it named a request.
        LineCase{"object_id", R"({"id":{"z":1,"a":[2]},"method":"ping"})", kIdRefusedReply},
        LineCase{"boolean_id", R"({"id":true,"method":"ping"})", kIdRefusedReply},
        LineCase{"array_id", R"({"id":[1],"method":"tools/list"})", kIdRefusedReply},
        LineCase{"object_id_without_method", R"({"id":{}})", kIdRefusedReply},
        LineCase{"unknown_method", R"({"id":7,"method":"prompts/list"})",
                 R"({"error":{"code":-32601,"message":"unknown method: prompts/list"},"id":7,"jsonrpc":"2.0"})"},
        LineCase{"not_json", "not json", kParseErrorReply},
        LineCase{"truncated_json", R"({"id":1,"method":"pi)", kParseErrorReply},
        LineCase{"invalid_utf8", "{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\xfe\"}",
                 kParseErrorReply},
        LineCase{"invalid_utf8_outside_string", "\xc3(", kParseErrorReply},
        LineCase{"too_deep", std::string(600, '[') + std::string(600, ']'), kParseErrorReply},
        // The library took a NUL byte for the end of the text: the request
        // before it was served as if nothing followed.
        LineCase{"nul_after_request", std::string("{\"id\":1,\"method\":\"ping\"}\0{\"x\":1}", 32),
                 kParseErrorReply},
        LineCase{"nul_at_end", std::string("{\"id\":1,\"method\":\"ping\"}\0", 25), kParseErrorReply},
        // Batches are not served: each gets one invalid-request reply.
        LineCase{"batch", R"([{"id":1,"method":"ping"}])", kBatchReply},
        LineCase{"empty_batch", "[]", kBatchReply},
        LineCase{"batch_of_notifications", R"([{"method":"ping"},{"method":"ping"}])", kBatchReply},
        LineCase{"batch_of_values", "[1,2,3]", kBatchReply},
        LineCase{"number", "42", std::nullopt},
        LineCase{"client_response", R"({"id":1,"result":{}})", std::nullopt},
        LineCase{"client_error_response", R"({"id":1,"error":{"code":-1,"message":"no"}})",
                 std::nullopt},
        // An id without a method is a request that names nothing.
        LineCase{"id_without_method", R"({"id":4})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is missing"},"id":4,"jsonrpc":"2.0"})"},
        LineCase{"null_id_without_method", R"({"jsonrpc":"2.0","id":null,"params":{}})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is missing"},"id":null,"jsonrpc":"2.0"})"},
        LineCase{"big_id_without_method", R"({"id":1.50})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is missing"},"id":1.50,"jsonrpc":"2.0"})"},
        // A "method" that is not a string: an invalid request, told so.
        LineCase{"method_not_string", R"({"id":1,"method":5})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is not a string"},"id":1,"jsonrpc":"2.0"})"},
        LineCase{"method_null_string_id", R"({"id":"q","method":null})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is not a string"},"id":"q","jsonrpc":"2.0"})"},
        LineCase{"method_object_without_id", R"({"jsonrpc":"2.0","method":{"name":"ping"}})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is not a string"},"id":null,"jsonrpc":"2.0"})"},
        LineCase{"method_not_string_big_id", R"({"method":[1],"id":123456789012345678901234567890})",
                 R"({"error":{"code":-32600,"message":"invalid request: \"method\" is not a string"},"id":123456789012345678901234567890,"jsonrpc":"2.0"})"},
        // Number ids come back as they came, whatever the reader made of them.
        LineCase{"id_beyond_64_bits", R"({"id":123456789012345678901234567890,"method":"ping"})",
                 R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_two_to_the_64", R"({"id":18446744073709551616,"method":"ping"})",
                 R"({"id":18446744073709551616,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_below_int64", R"({"id":-9223372036854775809,"method":"ping"})",
                 R"({"id":-9223372036854775809,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_with_point", R"({"id":1.0,"method":"ping"})", R"({"id":1.0,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_minus_zero", R"({"id":-0,"method":"ping"})", R"({"id":-0,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_exponent", R"({"id":1.5E+3,"method":"ping"})", R"({"id":1.5E+3,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_spaced", "{ \"id\" :\t-12.50 , \"method\":\"ping\"}",
                 R"({"id":-12.50,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_key_escaped", R"({"\u0069d":2e0,"method":"ping"})", R"({"id":2e0,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_repeated_last_wins", R"({"id":1.0,"method":"ping","id":2.50})",
                 R"({"id":2.50,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_after_nested_ids", R"({"params":{"id":9.0,"x":["id",{"id":8}]},"id":3.0,"method":"ping"})",
                 R"({"id":3.0,"jsonrpc":"2.0","result":{}})"},
        // Beyond what the reader's double holds: the request is served all
        // the same, and answered with the id it sent.
        LineCase{"id_beyond_a_double", R"({"id":1e400,"method":"ping"})",
                 R"({"id":1e400,"jsonrpc":"2.0","result":{}})"},
        LineCase{"id_of_a_hundred_thousand_digits",
                 "{\"id\":-" + std::string(100000, '7') + ",\"method\":\"ping\"}",
                 "{\"id\":-" + std::string(100000, '7') + ",\"jsonrpc\":\"2.0\",\"result\":{}}"},
        LineCase{"id_beyond_a_double_on_error", R"({"method":"prompts/list","id":-2.5E+999})",
                 R"({"error":{"code":-32601,"message":"unknown method: prompts/list"},"id":-2.5E+999,"jsonrpc":"2.0"})"},
        // A lone surrogate escape (an emoji cut in half by a JavaScript
        // slice) reads as U+FFFD, as in a transcript.
        LineCase{"lone_surrogate_in_a_query",
                 R"({"id":3,"method":"tools/call","params":{"name":"search_history","arguments":{"query":"party \ud83c"}}})",
                 kNoIndexTool},
        LineCase{"lone_low_surrogate_in_a_string_id", R"({"id":"a\udc00","method":"ping"})",
                 R"({"id":"a\udc00","jsonrpc":"2.0","result":{}})"},
        LineCase{"id_big_on_error", R"({"id":99999999999999999999,"method":"prompts/list"})",
                 R"({"error":{"code":-32601,"message":"unknown method: prompts/list"},"id":99999999999999999999,"jsonrpc":"2.0"})"},
        LineCase{"initialize", R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
                 kInitializeReply},
        LineCase{"call_without_params", R"({"id":3,"method":"tools/call"})",
                 R"({"error":{"code":-32601,"message":"tools/call needs params"},"id":3,"jsonrpc":"2.0"})"},
        LineCase{"call_without_name", R"({"id":3,"method":"tools/call","params":{"arguments":{}}})",
                 R"({"error":{"code":-32601,"message":"no tool named"},"id":3,"jsonrpc":"2.0"})"},
        LineCase{"call_params_array", R"({"id":3,"method":"tools/call","params":[1]})", kCallParamsReply},
        LineCase{"call_params_string", R"({"id":3,"method":"tools/call","params":"search_history"})",
                 kCallParamsReply},
        LineCase{"call_params_null", R"({"id":3,"method":"tools/call","params":null})", kCallParamsReply},
        LineCase{"call_without_index_any_name", R"({"id":3,"method":"tools/call","params":{"name":"whatever"}})",
                 kNoIndexTool},
        LineCase{"call_unknown_tool", R"({"id":3,"method":"tools/call","params":{"name":"whatever"}})",
                 R"({"error":{"code":-32601,"message":"unknown tool: whatever"},"id":3,"jsonrpc":"2.0"})",
                 true},
        LineCase{"resources_without_index", R"({"id":4,"method":"resources/list"})",
                 R"({"id":4,"jsonrpc":"2.0","result":{"resources":[]}})"},
        LineCase{"read_without_uri", R"({"id":5,"method":"resources/read","params":{}})",
                 R"({"error":{"code":-32601,"message":"resources/read needs a uri"},"id":5,"jsonrpc":"2.0"})"},
        LineCase{"read_without_params", R"({"id":5,"method":"resources/read"})",
                 R"({"error":{"code":-32601,"message":"resources/read needs a uri"},"id":5,"jsonrpc":"2.0"})"},
        LineCase{"read_foreign_uri", R"({"id":5,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
                 R"({"error":{"code":-32601,"message":"file:///etc/passwd is not a Vorn resource"},"id":5,"jsonrpc":"2.0"})"},
        LineCase{"read_uri_case_differs", R"({"id":5,"method":"resources/read","params":{"uri":"VORN://thread/x"}})",
                 R"({"error":{"code":-32601,"message":"VORN://thread/x is not a Vorn resource"},"id":5,"jsonrpc":"2.0"})"},
        LineCase{"read_without_index", R"({"id":5,"method":"resources/read","params":{"uri":"vorn://memory/p"}})",
                 R"({"error":{"code":-32601,"message":"No index on this machine yet."},"id":5,"jsonrpc":"2.0"})"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// What goes to standard error about a message that cannot be read is one
// line of bounded length, whatever the reader's words quote of it.
TEST(Protocol, AnUnreadableMessageIsDescribedInABoundedLine) {
  TempHome home;
  ServerState state;
  for (const std::string& line :
       {"{\"id\":1,\"method\":\"ping\",\"params\":{\"n\":" + std::string(100000, '9') + "}}",
        "{\"id\":" + std::string(100000, '9') + "x}", std::string(100000, '1') + "]"}) {
    LineOutcome out = handle_line(state, line);
    EXPECT_EQ(out.reply, kParseErrorReply);
    ASSERT_TRUE(out.diagnostic);
    EXPECT_TRUE(out.diagnostic->starts_with(kUnparseablePrefix)) << *out.diagnostic;
    EXPECT_LE(out.diagnostic->size(), std::string_view(kUnparseablePrefix).size() + 4 * kDiagnosticChars)
        << out.diagnostic->size();
    EXPECT_EQ(out.diagnostic->find('\n'), std::string::npos);
  }
}

TEST(Protocol, InitializeAnswersTheSameEveryTime) {
  ServerState state;
  std::string line = R"({"id":1,"method":"initialize"})";
  EXPECT_EQ(handle_line(state, line).reply, std::string(kInitializeReply));
  EXPECT_EQ(handle_line(state, line).reply, std::string(kInitializeReply));
}

TEST(Protocol, ToolsListHasTheEightToolsInOrder) {
  ServerState state;
  std::optional<json> reply = parse_json(*handle_line(state, R"({"id":1,"method":"tools/list"})").reply);
  ASSERT_TRUE(reply);
  const json& tools = (*reply)["result"]["tools"];
  std::vector<std::string> names;
  for (const json& t : tools) names.push_back(t["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"list_projects", "get_memory", "search_history",
                                             "find_relevant", "get_conversation", "how_i_work",
                                             "note_decision", "publish_to_team"}));
  // Schemas: "properties" always, "required" only where something is required.
  EXPECT_EQ(json_dump(tools[0]["inputSchema"]), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(json_dump(tools[6]["inputSchema"]),
            R"({"properties":{"project_path":{"type":"string"},"text":{"description":"One )"
            R"(sentence. What was decided, not why.","type":"string"}},"required":["project_path",)"
            R"("text"],"type":"object"})");
  EXPECT_EQ(json_dump(tools[3]["inputSchema"]["required"]), R"(["query"])");
}

// ---- the program itself ----

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));  // an unterminated last line shows up too
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

constexpr const char* kPing1 = R"({"id":1,"jsonrpc":"2.0","result":{}})";
constexpr const char* kPing2 = R"({"id":2,"jsonrpc":"2.0","result":{}})";

struct RawCase {
  const char* name;
  std::string (*input)();  // made on demand: some inputs are tens of megabytes
  std::vector<std::string> replies;
  int unparseable;  // lines on standard error starting with the unparseable prefix
};

class RawLines : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawLines, ProgramAnswersAndGoesOn) {
  const RawCase& c = GetParam();
  TempHome home;
  ProgramRun run = run_program("vorn-mcp", {}, home.path(), c.input());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lines_of(run.out), c.replies);
  EXPECT_TRUE(run.out.empty() || run.out.back() == '\n');
  int seen = 0;
  for (const std::string& l : lines_of(run.err)) {
    if (l.starts_with(kUnparseablePrefix)) seen++;
    else ADD_FAILURE() << "unexpected stderr line: " << l;
  }
  EXPECT_EQ(seen, c.unparseable);
}

const std::string kPingLine1 = "{\"id\":1,\"method\":\"ping\"}\n";
const std::string kPingLine2 = "{\"id\":2,\"method\":\"ping\"}\n";

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Table, RawLines,
    ::testing::Values(
        RawCase{"not_json", [] { return "not json\n" + kPingLine1; },
                {kParseErrorReply, kPing1}, 1},
        RawCase{"invalid_utf8", [] { return "\xff\xfe\xfd\n" + kPingLine1; },
                {kParseErrorReply, kPing1}, 1},
        RawCase{"invalid_utf8_in_request",
                [] { return "{\"id\":9,\"method\":\"p\xc3\"}\n" + kPingLine1; },
                {kParseErrorReply, kPing1}, 1},
        RawCase{"batch", [] { return "[" + kPingLine1.substr(0, kPingLine1.size() - 1) + "]\n" + kPingLine2; },
                {kBatchReply, kPing2}, 0},
        RawCase{"batch_of_ten_thousand",
                [] {
                  std::string batch = "[";
                  for (int i = 0; i < 10000; i++)
                    batch += (i ? "," : "") + kPingLine1.substr(0, kPingLine1.size() - 1);
                  return batch + "]\n[]\n" + kPingLine2;
                },
                {kBatchReply, kBatchReply, kPing2}, 0},
        RawCase{"request_without_id", [] { return "{\"method\":\"ping\"}\n" + kPingLine1; },
                {kPing1}, 0},
        RawCase{"empty_lines", [] { return "\n\n   \n" + kPingLine1 + "\n"; }, {kPing1}, 0},
        RawCase{"crlf", [] { return "{\"id\":1,\"method\":\"ping\"}\r\n" + kPingLine2; },
                {kPing1, kPing2}, 0},
        RawCase{"last_line_without_line_feed",
                [] { return kPingLine1 + "{\"id\":2,\"method\":\"ping\"}"; }, {kPing1, kPing2}, 0},
        RawCase{"eof_in_the_middle_of_a_line", [] { return kPingLine1 + "{\"id\":2,\"meth"; },
                {kPing1, kParseErrorReply}, 1},
        RawCase{"ten_megabyte_request",
                [] {
                  return "{\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\"" +
                         std::string(10 << 20, 'a') + "\"}}\n" + kPingLine2;
                },
                {kPing1, kPing2}, 0},
        RawCase{"ten_megabytes_of_garbage",
                [] { return std::string(10 << 20, '{') + "\n" + kPingLine2; },
                {kParseErrorReply, kPing2}, 1},
        RawCase{"line_over_the_cap",
                [] { return std::string(kMaxLineBytes + 10, 'x') + "\n" + kPingLine2; },
                {kParseErrorReply, kPing2}, 1},
        RawCase{"nothing", [] { return std::string(); }, {}, 0}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

TEST(Program, SaysOnceWhenThereIsNoIndexAndAnswersTools) {
  TempHome home;
  std::string not_a_folder = home.write("file", "x");  // HOME is a file: nothing can be made
  ProgramRun run = run_program(
      "vorn-mcp", {}, not_a_folder,
      R"({"id":1,"method":"tools/call","params":{"name":"list_projects"}})"
      "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, std::string(kNoIndexLine) + "\n");
  EXPECT_NE(run.out.find("Vorn has not indexed anything on this machine yet."), std::string::npos);
  EXPECT_NE(run.out.find("\"isError\":true"), std::string::npos);
}

// An index that exists but cannot be opened is named with the reason, on
// standard error and in every tool and resource answer: "not indexed yet"
// would send the person looking in the wrong place.
TEST(Program, SaysWhyAnIndexThatExistsCannotBeOpened) {
  TempHome home;
  std::string index = home.write(".local/share/app.vorn.desktop/index.sqlite",
                                 std::string(4096, 'x'));  // a damaged header
  ProgramRun run = run_program(
      "vorn-mcp", {}, home.path(),
      R"({"id":1,"method":"tools/call","params":{"name":"list_projects"}})"
      "\n"
      R"({"id":2,"method":"resources/read","params":{"uri":"vorn://memory/p"}})"
      "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "vorn-mcp: the index at " + index +
                         " could not be opened (file is not a database); tools will say so "
                         "rather than fail\n");
  EXPECT_EQ(run.out.find("has not indexed anything"), std::string::npos) << run.out;
  std::string told = "Vorn's index at " + index + " exists but could not be opened: file is not a database.";
  size_t first = run.out.find(told);
  EXPECT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(told, first + 1), std::string::npos) << "the resource read says it too";
  EXPECT_NE(run.out.find("\"isError\":true"), std::string::npos);
}

TEST(Program, OpensTheIndexQuietly) {
  TempHome home;
  ProgramRun run = run_program("vorn-mcp", {}, home.path(), kPingLine1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::exists(home.at(".local/share/app.vorn.desktop/index.sqlite")));
}

TEST(Program, ArgumentModes) {
  TempHome home;
  struct Mode {
    std::vector<std::string> args;
    bool serves;
  };
  for (const Mode& m : {Mode{{"hook", "recall"}, false}, Mode{{"hook", "recall", "extra"}, false},
                        Mode{{"hook"}, false}, Mode{{"hook", "other"}, false},
                        Mode{{"HOOK", "recall"}, true}, Mode{{"serve"}, true}}) {
    ProgramRun run = run_program("vorn-mcp", m.args, home.path(), kPingLine1);
    EXPECT_EQ(run.status, 0) << m.args[0];
    EXPECT_EQ(run.out, m.serves ? std::string(kPing1) + "\n" : "") << m.args[0];
    EXPECT_EQ(run.err, "") << m.args[0];
  }
}

TEST(Program, HookOtherOpensNothing) {
  TempHome home;
  run_program("vorn-mcp", {"hook", "other"}, home.path(), "");
  EXPECT_FALSE(std::filesystem::exists(home.at(".local/share/app.vorn.desktop")));
  // Nor does it wait for its input: it ends while standard input is still open.
  McpChild other({testing::bin_dir() + "/vorn-mcp", "hook", "other"}, home.path(), {});
  ASSERT_TRUE(other.running());
  EXPECT_EQ(other.wait_exit(10000), 0);
}

TEST(Program, HelpPrintsUsage) {
  TempHome home;
  ProgramRun run = run_program("vorn-mcp", {"--help"}, home.path(), "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("vorn-mcp hook recall"), std::string::npos);
}

TEST(Program, RepliesOneAtATimeInOrder) {
  TempHome home;
  McpChild mcp(home.path());
  ASSERT_TRUE(mcp.running());
  for (int i = 0; i < 50; i++) {
    std::optional<std::string> reply = mcp.request(R"({"id":)" + std::to_string(i) +
                                                   R"(,"method":"ping"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"id":)" + std::to_string(i) + R"(,"jsonrpc":"2.0","result":{}})");
  }
  EXPECT_EQ(mcp.finish(), 0);
}

TEST(Program, EndsQuietlyWhenTheClientStopsReading) {
  TempHome home;
  McpChild mcp(home.path());
  ASSERT_TRUE(mcp.running());
  mcp.close_output();
  ASSERT_TRUE(mcp.send(kPingLine1));
  EXPECT_EQ(mcp.wait_exit(10000), 0);  // ends on the failed write, input still open
  EXPECT_EQ(mcp.stderr_text(), "");
}

// With the warm-up on, "initialize" is answered as always while a helper
// thread reads the index; the searches after it answer as without it.
TEST(Protocol, WarmUpAfterInitializeChangesNoAnswer) {
  TempHome home;
  std::optional<Db> writer = open_index();
  ASSERT_TRUE(writer);
  for (int s = 0; s < 30; s++) {
    std::string id = "w" + std::to_string(s);
    ASSERT_TRUE(put_session(*writer, Session{id, "codex", "Talk " + id, "p", "/p", "", s, 2, 1}));
    ASSERT_TRUE(put_messages(*writer, id,
                             {{"You", "the retry queue backoff number " + std::to_string(s)},
                              {"Assistant", "set the parser timeout"}},
                             id));
  }
  auto answers = [&](bool warm) {
    ServerState state;
    state.warm_up = warm;
    state.model = [] { return static_cast<const EmbeddingModel*>(nullptr); };
    state.db = open_index();
    std::string out;
    for (const char* line :
         {R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})",
          R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"name":"search_history","arguments":{"query":"retry queue"}}})",
          R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"name":"find_relevant","arguments":{"query":"parser timeout","project_path":"/p"}}})"}) {
      LineOutcome o = handle_line(state, line);
      out += o.reply.value_or("(none)") + "\n";
    }
    EXPECT_EQ(state.warmer.joinable(), warm);
    return out;
  };
  std::string cold = answers(false);
  EXPECT_EQ(answers(true), cold);
  EXPECT_NE(cold.find("results for"), std::string::npos);
}

}  // namespace
}  // namespace vorn
