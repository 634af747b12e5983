#include "mcp/resources.h"

#include "index/sources.h"

namespace vorn {

namespace {

std::string assistant_name(std::string_view source) {
  std::optional<std::string_view> label = source_label(source);
  return label ? std::string(*label) : std::string("another assistant");
}

std::string thread_title(const LiveThread& t) {
  return t.title.empty() ? std::string("This conversation") : t.title;
}

json content(std::string_view uri, std::string_view text) {
  return json{{"contents", json::array({json{
                               {"mimeType", "text/markdown"}, {"text", text}, {"uri", uri}}})}};
}

}  // namespace

std::string assistants_phrase(const std::vector<ThreadMember>& members) {
  std::vector<std::string> names;
  for (const ThreadMember& m : members) {
    std::string name = assistant_name(m.source);
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  if (names.empty()) return "one assistant";
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  return std::to_string(names.size()) + " assistants";
}

std::optional<LiveThread> load_thread(Db& db, std::string_view thread_id) {
  Stmt st = db.prepare("SELECT started_at, title, project FROM threads WHERE thread_id = ?1");
  st.bind(1, thread_id);
  if (!st.next()) return std::nullopt;
  LiveThread t;
  t.thread_id = std::string(thread_id);
  t.started_at = st.int64(0);
  t.title = st.text(1);
  t.project = st.text(2);
  Stmt ms = db.prepare(
      "SELECT session_id, source, joined_at FROM thread_members "
      "WHERE thread_id = ?1 ORDER BY joined_at ASC");
  ms.bind(1, thread_id);
  while (ms.next()) t.members.push_back(ThreadMember{ms.text(0), ms.text(1), ms.int64(2)});
  return t;
}

json list_resources(Db* db) {
  json list = json::array();
  if (!db) return json{{"resources", list}};
  std::vector<std::string> ids;
  Stmt st = db->prepare(
      "SELECT t.thread_id FROM threads t "
      "JOIN thread_members m ON m.thread_id = t.thread_id "
      "GROUP BY t.thread_id "
      "ORDER BY MAX(m.joined_at) DESC "
      "LIMIT ?1");
  st.bind(1, kListedThreads);
  while (st.next()) ids.push_back(st.text(0));
  for (const std::string& id : ids) {
    std::optional<LiveThread> t = load_thread(*db, id);
    if (!t) continue;
    list.push_back(json{
        {"description", "Where this got to, across " + assistants_phrase(t->members) +
                            ". Read it to carry on rather than asking them to explain what was "
                            "already decided."},
        {"mimeType", "text/markdown"},
        {"name", thread_title(*t) + ": live thread"},
        {"uri", std::string(kThreadUriPrefix) + id},
    });
  }
  return json{{"resources", list}};
}

std::expected<json, std::string> read_resource(const json* params, Db* db) {
  std::optional<std::string> uri = params ? json_string(*params, "uri") : std::nullopt;
  if (!uri) return std::unexpected("resources/read needs a uri");
  bool is_thread = uri->starts_with(kThreadUriPrefix);
  bool is_memory = !is_thread && uri->starts_with(kMemoryUriPrefix);
  if (!is_thread && !is_memory) return std::unexpected(*uri + " is not a Vorn resource");
  if (!db) return std::unexpected("No index on this machine yet.");
  // TODO(wip): thread and memory documents wait for the recall code they quote.
  return content(*uri, "");
}

}  // namespace vorn
