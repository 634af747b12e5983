#include "capture/transcripts/cursor_chats.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/files/folders.h"
#include "base/json/bounded_json.h"
#include "base/json/lossy_json.h"
#include "base/text/decimal.h"
#include "base/text/utf8.h"
#include "capture/transcripts/cursor_digest.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/transcript_text.h"
#include "index/index_db.h"

namespace vorn {

namespace {

constexpr int64_t kCursorGapLimitMs = 1800000;

std::optional<std::string> editor_user_folder(std::string_view editor) {
  std::optional<std::string> app = app_support_dir();
  if (!app) return std::nullopt;
  return join_path(join_path(*app, std::string(editor)), "User");
}

// A column as text, only when SQLite holds it as text and it is within the
// cap; BLOB and NULL values are not text.
std::optional<std::string> text_column(const Stmt& st, int col) {
  if (st.column_type(col) != SQLITE_TEXT) return std::nullopt;
  std::string_view v = st.text_view(col);
  if (v.size() > kTranscriptMaxBytes) return std::nullopt;
  return std::string(v);
}

// An ItemTable lookup that tells a failed query (a lock held past the busy
// timeout, a corrupt file) from a missing key, so one wait is enough to give up
// on a workspace.
std::optional<std::string> item_lookup(Db& db, std::string_view key, bool& failed) {
  Stmt st = db.prepare("SELECT value FROM ItemTable WHERE key = ?1");
  st.bind(1, key);
  int rc = st.step();
  failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
  if (rc != SQLITE_ROW) return std::nullopt;
  return text_column(st, 0);
}

std::optional<int64_t> int_member(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  return m ? cursor_json_int(*m) : std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with every "%XY" turned into that byte; none when a "%" is not
// followed by two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

void read_workspace_folder(const std::string& workspace, std::string& project,
                           std::string& project_name) {
  std::optional<std::string> text = read_small_file(join_path(workspace, "workspace.json"));
  if (!text) return;
  std::optional<json> v = parse_json_lossy(*text);
  if (!v) return;
  std::optional<std::string> folder = json_string(*v, "folder");
  if (!folder) return;
  project = workspace_folder_path(*folder);
  project_name = last_path_component(project);
}

// One message of a chat: the value read whole when it is of a size a line
// of a transcript is, otherwise into a bounded copy (see bounded_json.h).
std::optional<json> bubble_value(const Stmt& st, bool& cut) {
  cut = false;
  if (st.column_type(0) != SQLITE_TEXT) return std::nullopt;
  std::string_view raw = st.text_view(0);
  uint64_t limit = transcript_limits().line_bytes;
  if (raw.size() <= limit) return parse_json_lossy(raw);
  cut = true;
  return read_bounded_json(raw, static_cast<size_t>(limit)).value;
}

std::optional<std::vector<WholeTurns::Said>> composer_turns(Db& db, const std::string& chat_id,
                                                              size_t& cut_turns) {
  // A key range instead of LIKE 'bubbleId:<id>:%': LIKE would read "_" as a
  // wildcard, ignore case and could not use the key's index.
  Stmt st =
      db.prepare("SELECT value FROM cursorDiskKV WHERE key >= ?1 AND key < ?2 ORDER BY rowid");
  st.bind(1, "bubbleId:" + chat_id + ":").bind(2, "bubbleId:" + chat_id + ";");
  std::vector<WholeTurns::Said> turns;
  cut_turns = 0;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    bool cut = false;
    std::optional<json> v = bubble_value(st, cut);
    if (!v) continue;
    std::string said = json_string(*v, "text").value_or("");
    std::string_view trimmed = trim_unicode(said);
    if (trimmed.empty()) continue;
    const json* type = json_member(*v, "type");
    if (!type || !type->is_number_integer()) continue;
    std::optional<int64_t> kind = json_int(*v, "type");
    std::string_view speaker;
    if (kind == 1)
      speaker = "You";
    else if (kind == 2)
      speaker = "Assistant";
    else
      continue;
    WholeTurns::Said& turn = turns.emplace_back(speaker, std::string(trimmed));
    if (cut) {
      turn.text.append("\n\n");
      turn.text.append(cut_notice(st.text_view(0).size(), transcript_limits().line_bytes));
      cut_turns++;
    }
  }
  if (rc != SQLITE_DONE || turns.empty()) return std::nullopt;
  return turns;
}

}  // namespace

std::optional<Db> open_state_db(const std::string& path) {
  return Db::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kStateDbBusyTimeoutMs);
}

std::optional<std::string> item_table_value(Db& db, std::string_view key) {
  bool failed = false;
  return item_lookup(db, key, failed);
}

std::optional<int64_t> cursor_json_int(const json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      uint64_t u = value.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    return value.get<int64_t>();
  }
  if (value.is_string()) return parse_decimal_i64(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<WorkItem> composer_item(const json& chat, const std::string& project,
                                      const std::string& project_name,
                                      const std::vector<int64_t>& generation_times) {
  std::optional<std::string> id = json_string(chat, "composerId");
  if (!id) return std::nullopt;
  // A time outside the years a conversation can have counts as absent.
  int64_t start = known_time_ms(int_member(chat, "createdAt").value_or(0));
  int64_t end = start;
  if (int64_t updated = known_time_ms(int_member(chat, "lastUpdatedAt").value_or(0)); updated != 0)
    end = updated;
  std::optional<std::string_view> name = json_string_view(chat, "name");
  if (!name) return std::nullopt;
  std::string_view title = trim_unicode(*name);
  if (title.empty()) return std::nullopt;

  std::vector<int64_t> within;
  for (int64_t t : generation_times)
    if (t >= start && t <= end) within.push_back(t);

  WorkItem item;
  item.session_id = *id;
  item.project = project;
  item.project_name = project_name;
  item.title = std::string(title);
  item.last_prompt = json_string(chat, "subtitle").value_or("");
  item.source = "cursor";
  item.ended_at = end;
  item.started_at = start;
  item.turns = within.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                   ? std::numeric_limits<int32_t>::max()
                   : static_cast<int32_t>(within.size());
  item.active_minutes = active_minutes_of(std::move(within), kCursorGapLimitMs);
  return item;
}

namespace {

// The chats of one workspace folder; none when the folder could not be read
// as a whole (no or a locked or corrupt database), which is then not kept.
std::optional<std::vector<WorkItem>> read_workspace(const std::string& workspace_folder) {
  std::string db_path = join_path(workspace_folder, "state.vscdb");
  // Opening read-only never creates a file; checking first also keeps a
  // missing file from costing an open.
  if (!is_regular_file(db_path)) return std::nullopt;
  std::optional<Db> db = open_state_db(db_path);
  if (!db) return std::nullopt;

  std::string project, project_name;
  read_workspace_folder(workspace_folder, project, project_name);

  std::vector<WorkItem> items;
  std::vector<int64_t> generations;
  bool failed = false;
  std::optional<std::string> gen_raw = item_lookup(*db, "aiService.generations", failed);
  if (failed) return std::nullopt;
  if (std::optional<std::string> raw = gen_raw) {
    std::optional<json> v = parse_json_lossy(*raw);
    if (v && v->is_array()) {
      // A chat without times counts the generations at 0; one after the
      // year 9999 or before 1970 is no time at all.
      for (const json& g : *v)
        if (std::optional<int64_t> t = int_member(g, "unixMs");
            t && *t >= 0 && *t <= kLatestKnownMs)
          generations.push_back(*t);
    }
  }

  std::optional<std::string> raw = item_lookup(*db, "composer.composerData", failed);
  if (failed) return std::nullopt;
  if (!raw) return items;
  std::optional<json> data = parse_json_lossy(*raw);
  if (!data) return items;
  const json* all = json_member(*data, "allComposers");
  if (!all || !all->is_array()) return items;
  for (const json& chat : *all) {
    if (json_bool(chat, "isArchived") == true) continue;
    if (std::optional<WorkItem> item = composer_item(chat, project, project_name, generations))
      items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

std::vector<WorkItem> cursor_workspace_chats(const std::string& workspace_folder) {
  return read_workspace(workspace_folder).value_or(std::vector<WorkItem>{});
}

std::string workspace_folder_path(std::string_view folder) {
  constexpr std::string_view kScheme = "file://";
  if (!folder.starts_with(kScheme)) return std::string(folder);
  std::string_view path = folder.substr(kScheme.size());
  std::optional<std::string> decoded = percent_decode(path);
  if (!decoded || !is_valid_utf8(*decoded) || decoded->find('\0') != std::string::npos)
    return std::string(path);
  return *decoded;
}

std::vector<WorkItem> scan_cursor_chats(size_t limit, Db* index) {
  return scan_cursor_chats_at(limit, unix_now_ns(), index);
}

std::vector<WorkItem> scan_cursor_chats_at(size_t limit, int64_t now_ns, Db* index) {
  std::vector<WorkItem> items;
  std::optional<Db> own;
  if (!index && (own = open_index())) index = &*own;
  std::optional<CursorDigests> digests;
  if (index && index->has_extension) digests.emplace(*index);
  std::vector<std::string> folders;
  for (std::string_view editor : kEditorFolders) {
    std::optional<std::string> user = editor_user_folder(editor);
    if (!user) break;
    std::string storage = join_path(*user, "workspaceStorage");
    if (!is_folder(storage)) continue;
    for (const std::string& name : list_folder(storage)) {
      std::string folder = join_path(storage, name);
      // The stamp is taken before the folder is read: a change made while it
      // is read shows in the next stamp.
      std::optional<WorkspaceStamp> stamp = digests ? workspace_stamp(folder) : std::nullopt;
      std::optional<std::vector<WorkItem>> found;
      if (stamp) found = digests->lookup(folder, stamp->text);
      if (!found) {
        found = read_workspace(folder);
        if (found && stamp && stamp_settled(*stamp, now_ns))
          digests->store(folder, stamp->text, *found);
      }
      folders.push_back(std::move(folder));
      if (!found) continue;
      items.insert(items.end(), std::make_move_iterator(found->begin()),
                   std::make_move_iterator(found->end()));
    }
  }
  if (digests) digests->finish(folders);
  std::stable_sort(items.begin(), items.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.ended_at > b.ended_at; });
  if (items.size() > limit) items.resize(limit);
  return items;
}

namespace {

std::optional<std::vector<WholeTurns::Said>> read_composer(const std::string& chat_id,
                                                            size_t& cut_turns) {
  if (!is_valid_session_id(chat_id)) return std::nullopt;
  // Every editor's global file is tried in turn: a chat listed from Windsurf or
  // VS Code has its messages in that editor's file, not in Cursor's.
  for (std::string_view editor : kEditorFolders) {
    std::optional<std::string> user = editor_user_folder(editor);
    if (!user) return std::nullopt;
    std::string path = join_path(*user, "globalStorage/state.vscdb");
    if (!is_regular_file(path)) continue;
    std::optional<Db> db = open_state_db(path);
    if (!db) continue;
    if (auto turns = composer_turns(*db, chat_id, cut_turns)) return turns;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_cursor_composer(const std::string& chat_id) {
  std::unique_ptr<HistoryPieces> turns = cursor_history(chat_id);
  if (!turns) return std::nullopt;
  return join_pieces(*turns);
}

std::unique_ptr<HistoryPieces> cursor_history(const std::string& chat_id) {
  size_t cut_turns = 0;
  auto turns = read_composer(chat_id, cut_turns);
  if (!turns) return nullptr;
  return std::make_unique<WholeTurns>(std::move(*turns), cut_turns);
}

}  // namespace vorn
