/*
 * Builds the fingerprint strings of each kind of source and reads or records them in `seen`, one
 * row per conversation. is_seen and mark_seen prepare their statement on every call, while writers
 * handling many conversations prepare kIsSeenSql and kMarkSeenSql once and hand them to the run_
 * functions.
 */
#include "index/fingerprints.h"

#include <cstdio>

namespace vorn {

const char* const kIsSeenSql = "SELECT 1 FROM seen WHERE session_id = ?1 AND fingerprint = ?2";
// The conflict target is session_id, so a conversation keeps a single row and a new fingerprint
// overwrites the one recorded before.
const char* const kMarkSeenSql =
    "INSERT INTO seen (session_id, fingerprint) VALUES (?1, ?2) "
    "ON CONFLICT(session_id) DO UPDATE SET fingerprint = excluded.fingerprint";

bool run_is_seen(Stmt& st, std::string_view session_id, std::string_view fingerprint) {
  st.bind(1, session_id).bind(2, fingerprint);
  // A row comes back only when the recorded fingerprint equals this one exactly.
  return st.next();
}

bool run_mark_seen(Stmt& st, std::string_view session_id, std::string_view fingerprint) {
  st.bind(1, session_id).bind(2, fingerprint);
  return st.run();
}

bool is_seen(Db& db, std::string_view session_id, std::string_view fingerprint) {
  Stmt st = db.prepare(kIsSeenSql);
  return run_is_seen(st, session_id, fingerprint);
}

bool mark_seen(Db& db, std::string_view session_id, std::string_view fingerprint) {
  Stmt st = db.prepare(kMarkSeenSql);
  return run_mark_seen(st, session_id, fingerprint);
}

std::string transcript_fingerprint(std::string_view session_id, int64_t ended_at, uint64_t turns,
                                   std::string_view file_stamp) {
  std::string fp =
      std::string(session_id) + ":" + std::to_string(ended_at) + ":" + std::to_string(turns);
  // With no stamp the form stays "id:end:turns", with no trailing colon.
  if (!file_stamp.empty()) {
    fp += ":";
    fp += file_stamp;
  }
  return fp;
}

std::string export_fingerprint(int64_t ended_at, std::string_view title,
                               const std::vector<Turn>& turns) {
  // 64-bit FNV-1a over the title and each turn's role and text, every piece
  // preceded by its length so that no two different conversations feed it
  // the same bytes.
  uint64_t hash = 0xcbf29ce484222325ull;
  auto feed = [&](std::string_view piece) {
    std::string length = std::to_string(piece.size()) + ":";
    // The length prefix keeps pieces apart: title "ab" then role "c" feeds "2:ab1:c", while title
    // "a" then role "bc" feeds "1:a2:bc".
    for (std::string_view part : {std::string_view(length), piece})
      for (char c : part) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
      }
  };
  feed(title);
  for (const Turn& t : turns) {
    feed(t.role);
    feed(t.body);
  }
  // Sixteen hex digits plus the terminating NUL; %016llx zero-pads a small hash to full width.
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  return "export:" + std::to_string(ended_at) + ":" + std::to_string(turns.size()) + ":" + digest;
}

std::string live_fingerprint(uint64_t page_text_bytes) {
  return "live:" + std::to_string(page_text_bytes);
}

std::string screen_fingerprint(uint64_t captured_bytes) {
  return "screen:" + std::to_string(captured_bytes);
}

bool is_page_fingerprint(std::string_view fingerprint) {
  return fingerprint.starts_with("live:") || fingerprint.starts_with("screen:");
}

}  // namespace vorn
