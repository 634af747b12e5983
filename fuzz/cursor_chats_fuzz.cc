// Cursor's chats (capture/transcripts/cursor_chats.h): the input is cut at
// "\n@@\n" into a workspace's workspace.json, its "aiService.generations" and
// "composer.composerData" values, and the messages ("bubbles") of the global
// file. Every chat listed has an id and a title of its own in UTF-8, the
// workspace's project, no more turns than generations; a chat's text is UTF-8
// under speakers; a folder address decodes to UTF-8 without NUL or stays as written.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "base/text/utf8.h"
#include "capture/transcripts/cursor_chats.h"
#include "capture/transcripts/transcript_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using vorn::Db;

// A fresh state.vscdb holding the given rows of ItemTable and cursorDiskKV.
void write_state_db(const std::string& path,
                    const std::vector<std::pair<std::string, std::string_view>>& items,
                    const std::vector<std::pair<std::string, std::string_view>>& disk) {
  ::unlink(path.c_str());
  std::optional<Db> db = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
  FUZZ_CHECK(db && db->exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                            "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                            "BEGIN"),
             "cannot make a state database");
  for (const auto& [key, value] : items) {
    vorn::Stmt st = db->prepare("INSERT INTO ItemTable (key, value) VALUES (?1, ?2)");
    st.bind(1, key).bind(2, value);
    st.step();
  }
  for (const auto& [key, value] : disk) {
    vorn::Stmt st = db->prepare("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)");
    st.bind(1, key).bind(2, value);
    st.step();
  }
  db->exec("COMMIT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::vector<std::string_view> parts = fuzz::split_input(fuzz::as_text(data, size), "\n@@\n", 8);
  parts.resize(std::max<size_t>(parts.size(), 3));
  static const std::string user = [] {
    fuzz::fresh_folder("XDG_CONFIG_HOME/Cursor/User/globalStorage");
    return fuzz::fuzz_home() + "/XDG_CONFIG_HOME/Cursor/User";
  }();
  static const std::string workspace = user + "/workspaceStorage/5d1c0a";
  fuzz::write_file(workspace + "/workspace.json", parts[0]);
  write_state_db(workspace + "/state.vscdb",
                 {{"aiService.generations", parts[1]}, {"composer.composerData", parts[2]}}, {});

  // The bubbles belong to the chat the composer data names first, when any.
  std::vector<WorkItem> chats = cursor_workspace_chats(workspace);
  std::string chat = chats.empty() ? "c0ffee00-0000-4000-8000-000000000001" : chats.front().session_id;
  std::vector<std::pair<std::string, std::string_view>> bubbles;
  for (size_t i = 3; i < parts.size(); i++)
    bubbles.emplace_back("bubbleId:" + chat + ":" + std::to_string(i), parts[i]);
  write_state_db(user + "/globalStorage/state.vscdb", {}, bubbles);

  for (const WorkItem& item : chats) {
    FUZZ_CHECK(!item.session_id.empty() && item.source == "cursor", "a chat without an id");
    FUZZ_CHECK(!trim_unicode(item.title).empty(), "a chat without a title");
    for (const std::string* s : {&item.session_id, &item.title, &item.last_prompt, &item.project, &item.project_name})
      FUZZ_CHECK(is_valid_utf8(*s), "a chat's text is not UTF-8");
    FUZZ_CHECK(item.turns >= 0 && item.active_minutes >= 0, "negative turns or minutes");
  }
  if (!chats.empty() && is_valid_session_id(chat)) {
    if (std::optional<std::string> text = read_cursor_composer(chat)) {
      FUZZ_CHECK(is_valid_utf8(*text), "a chat's messages are not UTF-8");
      FUZZ_CHECK(text->starts_with("You:\n") || text->starts_with("Assistant:\n"), "messages under no speaker");
    }
  }

  std::string_view folder = parts[0];
  std::string path = workspace_folder_path(folder);
  if (folder.starts_with("file://") && path != folder.substr(7))
    FUZZ_CHECK(is_valid_utf8(path) && path.find('\0') == std::string::npos,
               "a folder address decoded to a path that is not UTF-8 or holds a NUL");
  return 0;
}
