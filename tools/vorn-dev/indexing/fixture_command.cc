// vorn-dev fixture FILE: stores the conversations, threads and settings of a
// JSON file in the index under the current HOME, for tests of real clients.
//
// {"sessions":[{"session_id","source","title","project","project_path",
//               "branch","ended_at","active_minutes","turns":[["You","…"],…]}],
//  "threads":[{"thread_id","title","project","started_at",
//              "members":[{"session_id","source","joined_at"}]}],
//  "settings":{"key":"value"}}
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/json/json_util.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

// The bytes are read unchanged. A path that cannot be opened leaves the stream empty and gives an
// empty text; nothing is raised here.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Absent keys become "" and 0, so a fixture may leave out any field. A missing session_id is the
// one exception, and store_session refuses it.
std::string str(const json& v, const char* key) { return json_string(v, key).value_or(""); }
int64_t num(const json& v, const char* key) { return json_int(v, key).value_or(0); }

bool store_session(Db& db, const json& s) {
  Session row;
  row.session_id = str(s, "session_id");
  row.source = str(s, "source");
  row.title = str(s, "title");
  row.project = str(s, "project");
  row.project_path = str(s, "project_path");
  row.branch = str(s, "branch");
  row.ended_at = num(s, "ended_at");
  row.active_minutes = static_cast<uint32_t>(num(s, "active_minutes"));
  std::vector<Turn> turns;
  // Only pairs of two strings are kept, such as ["You","hi"]. Any other entry is skipped silently
  // rather than failing the session.
  if (const json* t = json_member(s, "turns"); t && t->is_array())
    for (const json& pair : *t)
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
        turns.push_back(Turn{pair[0].get<std::string>(), pair[1].get<std::string>()});
  // The count covers only the kept pairs. Three entries with one malformed give 2.
  row.turns = static_cast<uint32_t>(turns.size());
  // An empty session_id fails before anything is written. The last argument is built from the kept
  // count, for example "fixture:2" for two turns.
  return !row.session_id.empty() && put_session(db, row) &&
         put_messages(db, row.session_id, turns, "fixture:" + std::to_string(turns.size()));
}

bool store_thread(Db& db, const json& t) {
  // INSERT OR REPLACE replaces a row that clashes on a unique key instead of failing, so storing
  // the same fixture again rewrites its threads.
  Stmt st = db.prepare(
      "INSERT OR REPLACE INTO threads (thread_id, started_at, title, project) "
      "VALUES (?1, ?2, ?3, ?4)");
  st.bind(1, str(t, "thread_id")).bind(2, num(t, "started_at")).bind(3, str(t, "title"));
  st.bind(4, str(t, "project"));
  // The thread row is written before its members, so a failure here stops before any member is
  // written.
  if (!st.run()) return false;
  if (const json* ms = json_member(t, "members"); ms && ms->is_array()) {
    for (const json& m : *ms) {
      Stmt in = db.prepare(
          "INSERT OR REPLACE INTO thread_members (thread_id, session_id, source, joined_at) "
          "VALUES (?1, ?2, ?3, ?4)");
      // Each member takes its thread_id from the enclosing thread, not from the member object.
      in.bind(1, str(t, "thread_id")).bind(2, str(m, "session_id")).bind(3, str(m, "source"));
      in.bind(4, num(m, "joined_at"));
      if (!in.run()) return false;
    }
  }
  return true;
}

int run_fixture(const std::vector<std::string>& args) {
  std::vector<std::string> files = positionals(args, {});
  if (files.size() != 1) return fail("usage: vorn-dev fixture FILE");
  std::optional<json> doc = parse_json(read_whole(files[0]));
  if (!doc || !doc->is_object()) return fail("not a JSON object: " + files[0]);
  std::optional<Db> db = open_index();
  if (!db) return fail("no index: cannot open or create it under the current HOME");
  int sessions = 0, threads = 0;
  // Sessions are stored before threads. The first failure returns at once, and rows written before
  // it are not undone here.
  if (const json* ss = json_member(*doc, "sessions"); ss && ss->is_array())
    for (const json& s : *ss) {
      if (!store_session(*db, s)) return fail("could not store a session");
      sessions++;
    }
  if (const json* ts = json_member(*doc, "threads"); ts && ts->is_array())
    for (const json& t : *ts) {
      if (!store_thread(*db, t)) return fail("could not store a thread");
      threads++;
    }
  // Only string values are stored as settings; others are skipped. The result of settings_set is
  // neither checked nor counted in the final line.
  if (const json* kv = json_member(*doc, "settings"); kv && kv->is_object())
    for (auto it = kv->begin(); it != kv->end(); ++it)
      if (it->is_string()) settings_set(*db, it.key(), it->get<std::string>());
  std::printf("stored %d sessions, %d threads\n", sessions, threads);
  return 0;
}

const bool registered = register_command(
    {"fixture", "fixture FILE", "store the sessions, threads and settings of a JSON file in the index",
     run_fixture});

}  // namespace
}  // namespace vorn::dev
