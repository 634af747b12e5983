/*
 * Builds the Markdown documents served as MCP resources, and the list of live threads.
 * read_resource checks the uri's prefix and, when there is an index, sends a thread uri to
 * read_thread and a memory uri to read_memory. read_thread loads the thread with load_thread and
 * splits kThreadBudgetChars evenly among its members. member_text then keeps the turns of each
 * session that fit that share and counts the rest for a closing note. Both readers pass their text
 * through outbound_document before content wraps it.
 */
#include "mcp/resources.h"

#include "base/text/utf8.h"
#include "index/sessions.h"
#include "index/sources.h"
#include "index/turn_reading.h"
#include "index/usage_counts.h"
#include "recall/handover/selection.h"
#include "recall/limits/burn.h"
#include "recall/memory/project_memory.h"
#include "recall/search/outbound_turns.h"

namespace vorn {

namespace {

std::string assistant_name(std::string_view source) {
  std::optional<std::string_view> label = source_label(source);
  return label ? std::string(*label) : std::string("another assistant");
}

std::string thread_title(const LiveThread& t) {
  // on_one_line keeps a multi-line title from spilling out of the "# " heading that read_thread
  // writes.
  return t.title.empty() ? std::string("This conversation") : on_one_line(t.title);
}

json content(std::string_view uri, std::string_view text) {
  return json{{"contents", json::array({json{
                               {"mimeType", "text/markdown"}, {"text", text}, {"uri", uri}}})}};
}

// One member session: its heading and the turns that fit its share of the
// budget. Adds the turns left out to `left_out`. Nothing for a session
// without stored turns.
std::string member_text(Db& db, const ThreadMember& member, size_t budget, size_t& left_out) {
  std::vector<Turn> stored = session_messages(db, member.session_id);
  if (stored.empty()) return "";
  // An assistant's usage-limit notice says nothing about the work.
  std::vector<Turn> turns;
  for (Turn& t : stored)
    if (t.role == "You" || !is_limit_notice(member.source, t.body)) turns.push_back(std::move(t));
  std::vector<HandoverTurn> handover;
  for (const Turn& t : turns)
    handover.push_back(HandoverTurn{{said_block(t.body)}, t.role != "You"});
  TurnSelection chosen = select_turns(handover, budget);
  // left_out adds up across every member of the thread, so the closing note gives one total for
  // the whole document.
  left_out += chosen.said_nothing + chosen.dropped;
  std::string text = "## In " + assistant_name(member.source) + "\n\n";
  for (size_t i = 0; i < turns.size(); i++) {
    if (!chosen.keep[i]) continue;
    std::string_view body = trim_unicode(turns[i].body);
    // A kept turn whose trimmed body is empty writes nothing and is not counted in left_out.
    if (body.empty()) continue;
    text += std::string("**") + (turns[i].role == "You" ? "You" : "Assistant") + ":** ";
    text.append(body);
    text += "\n\n";
  }
  return text;
}

std::expected<json, std::string> read_thread(Db& db, std::string_view uri, std::string_view id) {
  std::optional<LiveThread> thread = load_thread(db, id);
  // A thread with no members is refused as if it were missing, which also keeps the division by
  // the member count below from dividing by zero.
  if (!thread || thread->members.empty())
    return std::unexpected("No thread at " + std::string(id) + ".");
  std::string text = "# " + thread_title(*thread) + "\n\n" + "One conversation across " +
                     assistants_phrase(thread->members) + ". Oldest first.\n\n";
  // The budget is split evenly and the remainder is dropped: 60000 characters over 3 members gives
  // 20000 each, and over 7 members gives 8571 each.
  size_t budget = static_cast<size_t>(kThreadBudgetChars) / thread->members.size();
  size_t left_out = 0;
  for (const ThreadMember& m : thread->members) text += member_text(db, m, budget, left_out);
  if (left_out > 0)
    text += "---\n\n" + std::to_string(left_out) +
            " turns are not here: greetings, acknowledgements, and the older middle of this "
            "conversation. Ask if something is missing.\n";
  return content(uri, outbound_document(text, kThreadText));
}

std::expected<json, std::string> read_memory(Db& db, std::string_view uri, std::string_view path) {
  std::optional<ProjectMemory> memory = collect_project_memory(db, path);
  if (!memory) return std::unexpected("No project at " + std::string(path) + ".");
  // The use is counted only when the project exists, so a miss records nothing.
  count_event(db, UsageEvent::memory_taken(/*by_assistant=*/true));
  return content(uri, outbound_document(render_project_memory(*memory), kProjectMemoryText));
}

}  // namespace

std::string assistants_phrase(const std::vector<ThreadMember>& members) {
  std::vector<std::string> names;
  for (const ThreadMember& m : members) {
    std::string name = assistant_name(m.source);
    bool seen = false;
    // Names are compared after labelling, so two sources that both lack a label collapse into one
    // "another assistant". The order of first appearance is kept.
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  // The list is empty only when `members` is.
  if (names.empty()) return "one assistant";
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  // Three or more distinct names give only a count, for example "3 assistants".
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
  // The join drops threads that have no members. The threads are ranked by their newest member
  // join.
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
    // A listed id that load_thread does not find is skipped, so the list can hold fewer than
    // kListedThreads entries.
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

std::expected<json, std::string> read_resource(const json* params, Db* db,
                                               std::string_view index_problem) {
  std::optional<std::string> uri = params ? json_string(*params, "uri") : std::nullopt;
  if (!uri) return std::unexpected("resources/read needs a uri");
  bool is_thread = uri->starts_with(kThreadUriPrefix);
  bool is_memory = !is_thread && uri->starts_with(kMemoryUriPrefix);
  if (!is_thread && !is_memory) return std::unexpected(*uri + " is not a Vorn resource");
  // The uri is checked before the index, so a uri that is not a Vorn resource gets that error even
  // when there is no database.
  if (!db)
    return std::unexpected(index_problem.empty() ? std::string("No index on this machine yet.")
                                                 : std::string(index_problem));
  if (is_thread) return read_thread(*db, *uri, std::string_view(*uri).substr(kThreadUriPrefix.size()));
  return read_memory(*db, *uri, std::string_view(*uri).substr(kMemoryUriPrefix.size()));
}

}  // namespace vorn
