// Cursor chats: the AI chats that Cursor (and the same files of Windsurf and
// VS Code) keep in SQLite files named state.vscdb under the config folder:
// one per workspace (User/workspaceStorage/*/) listing the chats and the times
// of the AI generations made there, and one global file
// (User/globalStorage/state.vscdb) holding every chat's messages. Chats are
// listed as WorkItem records (source "cursor", whichever editor) and read as
// "You:"/"Assistant:" text.
//
// The editor may be running: its files are opened read-only, wait at most
// 500 ms for a lock and are closed when done. Any failure (no folder, a locked
// or corrupt database, a missing key, invalid JSON) skips what it concerns.
// Thread-safe (every call opens its own connections, the index's included).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"
#include "capture/transcripts/history_pieces.h"
#include "capture/transcripts/work_item.h"

namespace vorn {

// The editors whose files are read, as folder names in the config folder.
inline constexpr std::array<std::string_view, 3> kEditorFolders = {"Cursor", "Windsurf", "Code"};

inline constexpr int kStateDbBusyTimeoutMs = 500;

// Another program's database, opened read-only; none when it cannot be opened.
std::optional<Db> open_state_db(const std::string& path);

// The text value of `key` in ItemTable; none when absent, not text or on failure.
std::optional<std::string> item_table_value(Db& db, std::string_view key);

// A JSON integer that fits 64 bits, or a text that is exactly an optional sign
// and decimal digits; none for anything else (fractions included).
std::optional<int64_t> cursor_json_int(const json& value);

// One chat record of "composer.composerData" as a WorkItem; none without a
// text composerId or a non-blank name. Its turns are the workspace's
// generation times that fall within the chat's start and end.
std::optional<WorkItem> composer_item(const json& chat, const std::string& project,
                                      const std::string& project_name,
                                      const std::vector<int64_t>& generation_times);

// The chats of one workspace folder (archived ones left out).
std::vector<WorkItem> cursor_workspace_chats(const std::string& workspace_folder);

// The project folder of a workspace's `folder` address: a "file://" address
// becomes its path, percent-escapes decoded ("file:///home/ana/My%20Projects"
// -> "/home/ana/My Projects"). An escape that is not "%" and two hexadecimal
// digits, or a result that is not UTF-8 or holds a NUL, keeps the path as
// written; any other text is returned unchanged.
std::string workspace_folder_path(std::string_view folder);

// Up to `limit` chats of every editor's workspaces, newest first. What each
// workspace folder listed is kept in the index (cursor_digest.h): a folder
// whose files did not change since is not opened again. Uses the given index
// connection (not in a transaction) or, without one, a connection of its own.
std::vector<WorkItem> scan_cursor_chats(size_t limit, Db* index = nullptr);
// The same, with the current time given (Unix ns): only a stamp whose files
// settled by then is kept.
std::vector<WorkItem> scan_cursor_chats_at(size_t limit, int64_t now_ns, Db* index = nullptr);

// The chat's messages as text; none for an invalid id or when no editor's
// global file holds a message with text for it. A message longer than the
// transcript line limit is cut and says so.
std::optional<std::string> read_cursor_composer(const std::string& chat_id);

// The same text as one piece (see history_pieces.h), with the number of
// messages cut.
std::unique_ptr<HistoryPieces> cursor_history(const std::string& chat_id);

}  // namespace vorn
