// A conversation's fingerprint: what its source looked like when its turns
// were last stored (in `seen`), so that a pass skips a source whose
// fingerprint is unchanged. Each kind of source has its own form.
//
// Operations run on the caller's connection and never raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "index/sessions.h"

namespace vorn {

// Whether the conversation's recorded fingerprint is this one.
bool is_seen(Db& db, std::string_view session_id, std::string_view fingerprint);
// Records the conversation's fingerprint in place of the one before.
bool mark_seen(Db& db, std::string_view session_id, std::string_view fingerprint);

// The statements of is_seen and mark_seen (?1 the conversation, ?2 the
// fingerprint) and their runs on a statement prepared from them, for writers
// that prepare them once for many conversations.
extern const char* const kIsSeenSql;
extern const char* const kMarkSeenSql;
bool run_is_seen(Stmt& st, std::string_view session_id, std::string_view fingerprint);
bool run_mark_seen(Stmt& st, std::string_view session_id, std::string_view fingerprint);

// "{id}:{end time}:{turns}", and for a conversation read from a file of its
// own, ":" and the file's stamp after it (its size, modification time, inode
// and status-change time: see file_stamp), so that an earlier turn edited in
// place, with the count and the last time unchanged, is read again.
std::string transcript_fingerprint(std::string_view session_id, int64_t ended_at, uint64_t turns,
                                   std::string_view file_stamp = {});
// "export:{end time}:{turns}:{digest}": the digest (16 hexadecimal digits)
// covers the title and every turn's role and text, so a conversation renamed
// or edited after an earlier import reads as changed. Earlier versions
// recorded "export:{end time}:{turns}" alone.
std::string export_fingerprint(int64_t ended_at, std::string_view title,
                               const std::vector<Turn>& turns);
std::string live_fingerprint(uint64_t page_text_bytes);
std::string screen_fingerprint(uint64_t captured_bytes);

// Whether a fingerprint was recorded by a conversation read off a page: the
// in-app assistant window ("live:") or accessibility capture ("screen:"), as
// opposed to an agent transcript, an editor chat or an export file.
bool is_page_fingerprint(std::string_view fingerprint);

}  // namespace vorn
