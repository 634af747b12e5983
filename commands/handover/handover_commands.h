// The handover commands: one conversation, named by its session id, composed
// for the next assistant and handed over four ways. `handover_text` answers
// the text for the clipboard; `handover_text_for` answers it rendered for a
// named assistant (the pill carries it into the browser); `hand_over_into`
// carries it into the in-app assistant window through the shell; and
// `save_transcript` writes it as a new file in Downloads (two saves, two
// files: a name in use moves on to "title (2).md").
//
// The rendering is tagged for Claude and Cowork, Markdown for everyone else,
// chosen by the conversation's source for the clipboard and the file and by
// the target assistant for the other two. The clipboard and the file record
// the handover: a `handovers` row, the conversation's thread marked awaiting
// its continuation, and one `handed_over` counter; the file also tells open
// lists to reload ("vorn:changed"). Without an index the text and the file
// are still made from an agent transcript when there is one; nothing is
// recorded then. Only `hand_over_into` rejects a call. Session ids come from
// a page and may be anything: the readers refuse ids that could name a path,
// and an unknown id composes nothing and records nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"
#include "commands/router/command_table.h"

namespace vorn::commands {

void register_handover_commands(CommandTable& table);

// What the clipboard and the file record of a handover, all or nothing: the
// `handovers` row (made_at in Unix seconds), the conversation's thread
// (made with `title` and, without a folder of its own, `project`) marked
// awaiting its continuation, and the counter. SQLite's words when it failed;
// the commands answer the same either way, the handover itself being made.
std::expected<void, std::string> record_handover_made(Db& db, std::string_view session_id,
                                                      std::string_view title,
                                                      std::string_view project, int64_t made_at,
                                                      bool to_file);

}  // namespace vorn::commands
