#include "mcp/protocol.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/json/lossy_json.h"
#include "base/text/utf8.h"
#include "mcp/resources.h"
#include "mcp/tools.h"
#include "recall/embed/semantic.h"
#include "recall/embed/wordpiece.h"
#include "recall/outbound/outbound.h"
#include "recall/search/snapshot/search_cache.h"

namespace vorn {

namespace {

constexpr std::string_view kInstructions =
    "Vorn holds this person's AI conversations and a memory of each project, on their own "
    "machine. Their project memories are available as resources, alongside any live thread, "
    "which is one conversation that has already moved between assistants. Read the thread for "
    "this project if there is one and the memory otherwise, before answering, rather than "
    "asking them to repeat what was already decided. Also call get_memory, and how_i_work "
    "before writing anything in their voice or their codebase.";

constexpr std::string_view kBatchRefused =
    "invalid request: a batch (an array of requests) is not served; send each request as an "
    "object on a line of its own";
constexpr std::string_view kIdRefused =
    "invalid request: \"id\" must be a string, a number or null";

constexpr std::string_view kNoIndexToolText =
    "Vorn has not indexed anything on this machine yet. Open the Vorn app once and it will "
    "read the conversations already on disk.";

// Walks a document without building it, only to learn why it is not JSON:
// the library's own description of the first error.
class ErrorProbe : public nlohmann::json_sax<json> {
 public:
  std::string error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }
};

std::string describe_json_error(std::string_view text) {
  // The library would stop at the byte and find nothing wrong before it.
  if (json_text_has_nul(text)) return "a NUL byte in the message";
  ErrorProbe probe;
  if (json::sax_parse(text.begin(), text.end(), &probe) || probe.error.empty())
    return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return probe.error;
}

LineOutcome unparseable(std::string_view why) {
  LineOutcome out;
  // The reader's words quote what it read last, which may be the whole
  // message: a client's log gets a bounded line, credentials replaced.
  out.diagnostic = "vorn-mcp: unparseable message: " +
                   outbound_cut(outbound_quote(sanitize_utf8(why)), kDiagnosticChars);
  out.reply = json_dump(rpc_error(nullptr, kRpcParseError, "invalid JSON"));
  return out;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && is_json_space(text[i])) i++;
  return i;
}

// `i` at a string's opening quote: the index just past its closing one.
size_t skip_string(std::string_view text, size_t i) {
  for (i++; i < text.size(); i++) {
    if (text[i] == '\\') {
      i++;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// `i` at a value's first byte: the index just past the value.
size_t skip_value(std::string_view text, size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return skip_string(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        i = skip_string(text, i);
        continue;
      }
      if (c == '{' || c == '[') depth++;
      if (c == '}' || c == ']') depth--;
      i++;
      if (depth == 0) return i;
    }
    return i;
  }
  // A number, true, false or null: up to the next separator.
  while (i < text.size() && !is_json_space(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']')
    i++;
  return i;
}

// The reply as compact text, its "id" written as `raw_id` (members in the
// byte order json_dump writes them).
std::string reply_text(const json& reply, std::string_view raw_id) {
  std::string out = "{";
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    if (out.size() > 1) out += ',';
    out += json_dump(json(it.key()));
    out += ':';
    if (it.key() == "id")
      out += raw_id;
    else
      out += json_dump(it.value());
  }
  out += '}';
  return out;
}

json tools_call(ServerState& state, const json& id, const json* params) {
  if (!params) return rpc_error(id, kRpcMethodError, "tools/call needs params");
  if (!params->is_object())
    return rpc_error(id, kRpcInvalidParams,
                     "The params of tools/call must be an object naming the tool in \"name\".");
  std::optional<std::string> name = json_string(*params, "name");
  if (!name) return rpc_error(id, kRpcMethodError, "no tool named");
  json args = json::object();
  if (const json* a = json_member(*params, "arguments"); a && a->is_object()) args = *a;
  if (!state.db)
    return rpc_result(id, tool_error(state.index_problem.empty() ? std::string(kNoIndexToolText)
                                                                 : state.index_problem));
  std::optional<json> result = call_tool(*state.db, *name, args, state.model);
  if (!result) return rpc_error(id, kRpcMethodError, "unknown tool: " + *name);
  return rpc_result(id, std::move(*result));
}

// Writes all of a buffer, retrying after interruptions and short writes.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void start_warm_up(ServerState& state) {
  if (!state.warm_up || state.warmer.joinable() || !state.db) return;
  const char* name = sqlite3_db_filename(state.db->get(), "main");
  if (!name || !*name) return;
  std::string file = name;
  ModelSource model = state.model;
  // With the model file of the default source there, the vectors are read
  // from the index while the model loads (into a file beside the index, not
  // this process's memory): a first search soon after waits for the slower
  // of the two, not for both one after the other.
  bool model_file = false;
  if (model == load_model) {
    std::optional<std::string> path = model_path();
    std::error_code ec;
    model_file = path && std::filesystem::is_regular_file(*path, ec);
  }
  try {
    state.warmer = std::thread([file, model, model_file] {
      // The index is read on a second thread while this one loads the
      // model: neither waits for the other. That thread also maps the
      // vectors when the shared store holds them (and checks them); reading
      // them from the index waits until there is a model to compare them
      // with, unless its file is there to load.
      std::thread rows;
      try {
        rows = std::thread([file, model_file] {
          prepare_search_snapshot(file,
                                  model_file ? SnapshotPart::BUILD : SnapshotPart::FROM_STORE);
        });
      } catch (const std::system_error&) {
      }
      // The vectors are only read into memory when there is a model to
      // compare them with.
      const EmbeddingModel* m = model ? model() : nullptr;
      // One run of the model, so the first query does not pay for the
      // engine's first allocations.
      // The word-piece table is built on its first use; a first search
      // would wait for it.
      if (m) embed_window(*m, wordpiece_encode("warm up", EMBED_WINDOW_TOKENS));
      bool read = rows.joinable();
      if (read) rows.join();
      if (m || !read)
        prepare_search_snapshot(file, m != nullptr ? SnapshotPart::BUILD : SnapshotPart::NONE);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the first search does the work.
  }
}

std::string index_problem_text(std::string_view path, std::string_view reason) {
  return "Vorn's index at " + std::string(path) + " exists but could not be opened: " +
         std::string(reason) +
         ". Nothing can be read from it until that is fixed (a full disk, a damaged file or a "
         "folder that cannot be written are the usual causes).";
}

json rpc_result(const json& id, json result) {
  // Everything vorn-mcp answers goes to another program, and from there
  // often to another company: every text of it through the outbound gate.
  outbound_json(result);
  json reply = json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return reply;
}

json rpc_error(const json& id, int code, std::string_view message) {
  json reply = json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["error"] = json{{"code", code}, {"message", outbound_quote(message)}};
  return reply;
}

json initialize_result() {
  return json{
      {"capabilities",
       {{"resources", {{"listChanged", false}, {"subscribe", false}}},
        {"tools", {{"listChanged", false}}}}},
      {"instructions", kInstructions},
      {"protocolVersion", kMcpProtocolVersion},
      {"serverInfo", {{"name", kMcpServerName}, {"version", kMcpServerVersion}}},
  };
}

json handle_request(ServerState& state, const std::string& method, const json& id,
                    const json* params) {
  if (method == "ping") return rpc_result(id, json::object());
  if (method == "initialize") {
    start_warm_up(state);
    return rpc_result(id, initialize_result());
  }
  if (method == "tools/list") return rpc_result(id, json{{"tools", tool_definitions()}});
  if (method == "tools/call") return tools_call(state, id, params);
  Db* db = state.db ? &*state.db : nullptr;
  if (method == "resources/list") return rpc_result(id, list_resources(db));
  if (method == "resources/read") {
    std::expected<json, std::string> read = read_resource(params, db, state.index_problem);
    if (!read) return rpc_error(id, kRpcMethodError, read.error());
    return rpc_result(id, std::move(*read));
  }
  return rpc_error(id, kRpcMethodError, "unknown method: " + method);
}

// Whether `token` is written as a JSON number.
bool is_number_text(std::string_view token) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') i++;
    return i > from;
  };
  if (i < token.size() && token[i] == '-') i++;
  if (!digits()) return false;
  if (i < token.size() && token[i] == '.') {
    i++;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    i++;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) i++;
    if (!digits()) return false;
  }
  return i == token.size();
}

// The message read as the transcript readers read text (a lone surrogate
// escape, what a JavaScript slice through an emoji writes, as U+FFFD). An id
// written as a number the reader cannot hold (1e400, a hundred thousand
// digits) is read as 0. `id_as_written`: the id read is not the id sent, which
// the reply must carry as it was written.
std::optional<json> read_message(std::string_view text, bool& id_as_written) {
  if (std::optional<json> msg = parse_json(text)) return msg;
  id_as_written = true;
  if (std::optional<json> msg = parse_json_lossy(text)) return msg;
  std::optional<std::string_view> id = raw_member_text(text, "id");
  if (!id || !is_number_text(*id)) return std::nullopt;
  size_t at = static_cast<size_t>(id->data() - text.data());
  std::string held(text.substr(0, at));
  held += '0';
  held += text.substr(at + id->size());
  return parse_json_lossy(held);
}

LineOutcome handle_line(ServerState& state, std::string_view line) {
  // A line that is not UTF-8 is treated like any other unparseable line: the
  // client gets its error and the server carries on.
  if (!is_valid_utf8(line)) return unparseable("invalid UTF-8 in the message");
  std::string_view text = trim_unicode(line);
  if (text.empty()) return {};
  bool id_as_written = false;
  std::optional<json> msg = read_message(text, id_as_written);
  if (!msg) return unparseable(describe_json_error(text));
  // Batches are not served (this protocol's version has none): the whole
  // array, empty or not, is one invalid request, answered once.
  if (msg->is_array())
    return {json_dump(rpc_error(nullptr, kRpcInvalidRequest, kBatchRefused)), std::nullopt};
  const json* method = json_member(*msg, "method");
  const json* id = json_member(*msg, "id");
  // A client's id is a string, a number or null; any other is not echoed as
  // if it named a request (the reply says null instead).
  if (id && !id->is_string() && !id->is_number() && !id->is_null())
    return {json_dump(rpc_error(nullptr, kRpcInvalidRequest, kIdRefused)), std::nullopt};
  json reply;
  if (!method) {
    // A response (to nothing: this server asks nothing) and a bare value are
    // never answered; a request that names no method is told so.
    if (!id || json_member(*msg, "result") || json_member(*msg, "error")) return {};
    reply = rpc_error(*id, kRpcInvalidRequest, "invalid request: \"method\" is missing");
  } else if (!method->is_string()) {
    // Not a request at all, and the client is told so: a notification too,
    // as it cannot be told from a request whose id was lost.
    reply = rpc_error(id ? *id : json(nullptr), kRpcInvalidRequest,
                      "invalid request: \"method\" is not a string");
  } else if (!id) {
    return {};  // a notification
  } else {
    reply = handle_request(state, method->get<std::string>(), *id, json_member(*msg, "params"));
  }
  // The reader keeps a number as a 64-bit integer or a double, so one beyond
  // 64 bits (or written "1.0") would come back changed: the client matches
  // replies by the id it sent, so it is sent back as it came.
  // A string id read other than as written (a lone surrogate in it) too.
  std::optional<std::string_view> raw_id;
  if (id && (id->is_number() || (id->is_string() && id_as_written)))
    raw_id = raw_member_text(text, "id");
  LineOutcome out;
  out.reply = raw_id ? reply_text(reply, *raw_id) : json_dump(reply);
  return out;
}

std::optional<std::string_view> raw_member_text(std::string_view text, std::string_view key) {
  // The reader skips a byte-order mark before the document.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  i = skip_space(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    size_t key_end = skip_string(text, i);
    std::string_view name = text.substr(i, key_end - i);
    i = skip_space(text, key_end);
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    size_t start = skip_space(text, i + 1);
    size_t end = skip_value(text, start);
    // The key as written may hold escapes ("\u0069d"): compare what it says.
    bool same = name.size() == key.size() + 2 && name.substr(1, key.size()) == key;
    if (!same && name.find('\\') != std::string_view::npos) {
      std::optional<json> decoded = parse_json(name);
      same = decoded && decoded->is_string() && decoded->get<std::string>() == key;
    }
    if (same) found = text.substr(start, end - start);
    i = skip_space(text, end);
    if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
  }
  return found;
}

int serve(ServerState& state, int in_fd, int out_fd, int err_fd) {
  std::string pending;     // bytes of the current line read so far
  bool overlong = false;   // the current line passed kMaxLineBytes and is being skipped
  std::string buf(1 << 16, '\0');
  bool at_end = false;

  // Handles one complete line; false when the reply could not be written.
  auto finish_line = [&](std::string_view line) -> bool {
    LineOutcome out;
    if (overlong) {
      out = unparseable("message longer than " + std::to_string(kMaxLineBytes) + " bytes");
      overlong = false;
    } else {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out = handle_line(state, line);
    }
    if (out.diagnostic) write_all(err_fd, *out.diagnostic + "\n");
    if (out.reply) return write_all(out_fd, *out.reply + "\n");
    return true;
  };

  while (!at_end) {
    ssize_t n = ::read(in_fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a read error (a closed descriptor included) ends the run
    }
    if (n == 0) {
      at_end = true;
      break;
    }
    std::string_view chunk(buf.data(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view piece = chunk.substr(0, nl);
      if (!overlong) {
        if (pending.size() + piece.size() > kMaxLineBytes) {
          overlong = true;
          pending.clear();
          pending.shrink_to_fit();
        } else {
          pending.append(piece);
        }
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      std::string line = std::move(pending);
      pending.clear();
      if (!finish_line(line)) return 0;
    }
  }
  // The last line may end without a line feed.
  if (at_end && (!pending.empty() || overlong)) finish_line(pending);
  return 0;
}

}  // namespace vorn
