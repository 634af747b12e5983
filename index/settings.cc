/*
 * Reads, writes and deletes single keys of the settings table, each through its own statement on
 * the caller's connection, and adds helpers for particular keys built on those calls.
 */
#include "index/settings.h"

namespace vorn {

std::optional<std::string> settings_get(Db& db, std::string_view key) {
  Stmt st = db.prepare("SELECT value FROM settings WHERE key = ?1");
  st.bind(1, key);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

// An upsert on key, so writing an existing key replaces its value and keeps one row per key.
bool settings_set(Db& db, std::string_view key, std::string_view value) {
  Stmt st = db.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  st.bind(1, key).bind(2, value);
  return st.run();
}

void settings_delete(Db& db, std::string_view key) {
  Stmt st = db.prepare("DELETE FROM settings WHERE key = ?1");
  st.bind(1, key);
  // The outcome is not reported; deleting a key that is absent changes nothing.
  st.run();
}

std::pair<std::string, std::string> share_keys(std::string_view project_path) {
  return {"share.id." + std::string(project_path), "share.secret." + std::string(project_path)};
}

bool brief_enabled(Db& db) {
  std::optional<std::string> v = settings_get(db, "ambient_brief");
  // Absent, or a failed read, means on; "0" or any other text means off.
  return !v || *v == "1";
}

}  // namespace vorn
