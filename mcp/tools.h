// The eight tools vorn-mcp offers through "tools/list" and "tools/call": their
// definitions, the result forms, the argument reader, the day label, and one
// handler per tool. Every handler answers with a tool result (a text or an
// error text), never a protocol error; texts quoted from conversations pass
// through secret redaction before they leave.
//
// Handlers run on the server's thread with its one connection; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"
#include "mcp/server_state.h"

namespace vorn {

// The array of the eight tool definitions, in their fixed order.
json tool_definitions();

// {"content":[{"text":…,"type":"text"}]} and the same with "isError":true.
json tool_text(std::string_view text);
json tool_error(std::string_view text);

// The member as a string trimmed at both ends; none when absent, not a string
// or empty after trimming.
std::optional<std::string> string_argument(const json& args, std::string_view key);

// "1 Jan 1970" for 0: the UTC day of a time in Unix milliseconds.
std::string date_label(int64_t ms);

// Runs the tool of that name (exact comparison) with an arguments object;
// none when no tool has that name. The search tools ask `model` for the
// embedding model; the others never load it.
std::optional<json> call_tool(Db& db, std::string_view name, const json& args, ModelSource model);

// The handlers, each taking the connection and the arguments object.
json list_projects(Db& db, const json& args);
json get_memory(Db& db, const json& args);
// The search tools take the model, or null for words only.
json search_history(Db& db, const json& args, const EmbeddingModel* model);
json find_relevant(Db& db, const json& args, const EmbeddingModel* model);
json get_conversation(Db& db, const json& args);
json how_i_work(Db& db, const json& args);
json note_decision(Db& db, const json& args);
json publish_to_team(Db& db, const json& args);

}  // namespace vorn
