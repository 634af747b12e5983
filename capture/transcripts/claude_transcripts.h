// Claude transcripts: the JSON Lines files Claude Code writes under
// ~/.claude/projects/<project folder>/<session id>.jsonl (source
// "claude-code"), and the same layout inside the Claude desktop app's agent
// session sandboxes (source "cowork"). They are listed as WorkItem records
// through the transcript digest cache, read as "You:"/"Assistant:" text for
// the index, and read as structured messages for handovers and memory.
//
// Readers never fail their caller: unreadable folders and files and lines
// that are not JSON are skipped; what cannot be decoded reads as U+FFFD; a
// transcript of any size is read in bounded memory (a line too long to hold
// is cut and says so), except as structured messages, which only a file of
// at most kTranscriptMaxBytes gives. Nothing here
// writes to a transcript. Thread-safe: every call opens what it needs (the
// scan its own index connection).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"
#include "capture/transcripts/history_pieces.h"
#include "capture/transcripts/work_item.h"

namespace vorn {

enum class TranscriptBlockKind { SAID, REASONING, TOOL_RUN, TOOL_RESULT, STOPPED };

// One piece of a message. Which fields are used depends on the kind:
// SAID and REASONING `text`; TOOL_RUN `tool_name` and `input` (compact JSON);
// TOOL_RESULT `tool_use_id`, `output` and `failed`; STOPPED nothing (the person
// interrupted the reply). Tool texts are whole: whoever shortens one for a
// reader does so after the outbound gate, since a cut through a credential
// leaves a piece the gate no longer knows by its shape.
struct TranscriptBlock {
  TranscriptBlockKind kind = TranscriptBlockKind::SAID;
  std::string text;
  std::string tool_name;
  std::string input;
  std::string tool_use_id;
  std::string output;
  bool failed = false;
  bool operator==(const TranscriptBlock&) const = default;
};

// One turn: consecutive transcript lines of one speaker, their blocks in order.
struct TranscriptMessage {
  std::vector<TranscriptBlock> blocks;
  bool from_assistant = false;
  bool operator==(const TranscriptMessage&) const = default;
};

// A folder of project folders, with the source id of what is found in it.
struct TranscriptRoot {
  std::string folder;
  std::string source;
};

// ~/.claude/projects ("claude-code") when it is a folder, then each
// <app support>/Claude/local-agent-mode-sessions/*/*/*/.claude/projects
// ("cowork") that is a folder, in directory-listing order.
std::vector<TranscriptRoot> claude_transcript_roots();

// The direct subfolders of a folder (symbolic links followed), as paths, in
// listing order; empty when it cannot be listed.
std::vector<std::string> collect_paths(const std::string& folder);

// The first folder holding `name` as a regular file, joined with the name.
std::optional<std::string> first_existing_path(const std::vector<std::string>& folders,
                                               const std::string& name);

// Which of two files of the same session counts, when a session id is found
// in two project folders: the one changed last, and of two changed at the
// same millisecond the byte-wise smaller path. The listing and the reading of
// the text choose alike, so the copy left out is never written over the
// chosen one (which would rewrite the conversation at every pass).
bool preferred_copy(int64_t mtime_ms, std::string_view path, int64_t other_mtime_ms,
                    std::string_view other_path);

// The transcript file of a session: of the <root>/<project>/<id>.jsonl files,
// the preferred copy. The id must pass is_valid_session_id.
std::optional<std::string> transcript_path(const std::string& session_id);

// Every project folder of the roots, with its root's source id.
std::vector<TranscriptRoot> project_folders(const std::vector<TranscriptRoot>& roots);

// One transcript file read into a WorkItem: turns and times from the person's
// lines, title, last prompt, project folder and branch; a transcript with
// neither a title nor a last-prompt line is titled by the person's first
// prompt (its words, shortened as a Codex session's title). None when the
// file cannot be read.
std::optional<WorkItem> digest_transcript(const std::string& path, const std::string& source);

// The stamp a transcript's digest row is kept under, for a file of stamp
// `file_stamp` (see file_stamp).
std::string claude_digest_stamp(std::string_view file_stamp);

// The WorkItems of one project folder's transcripts. With a connection, a
// transcript whose path, size and time match its digest row is not read; a
// read one gets its row stored. Adds each transcript's path to `seen`.
// With `files`, each item's file (modification time, path) is appended to it
// in the same order.
std::vector<WorkItem> digest_folder(Db* db, const std::string& folder, const std::string& source,
                                    std::vector<std::string>& seen,
                                    std::vector<std::pair<int64_t, std::string>>* files = nullptr);

// Session id -> title, from the desktop app's per-session files under
// <app support>/Claude/claude-code-sessions/*/*/*.json.
std::map<std::string, std::string> claude_desktop_titles();

// Up to `limit` WorkItems of every transcript that has a title (its own, the
// desktop's for a desktop agent session, or its first prompt) or a last
// prompt, newest first.
// Keeps the digest cache in the index and prunes rows of transcripts it no
// longer sees, on the given connection (not in a transaction) or, without
// one, on a connection of its own.
std::vector<WorkItem> scan_claude_transcripts(size_t limit, Db* index = nullptr);

// A transcript as text: "You:\n…" and "Assistant:\n…" blocks separated by
// blank lines, injected tag blocks removed, cut to its last 400,000 characters
// behind a notice when longer. None for an invalid id or a missing/unreadable
// file; empty when no line had text.
std::optional<std::string> read_work_history(const std::string& session_id);

// The text of read_whole_work_history a line's turn at a time (see
// history_pieces.h); none for an invalid id or a missing/unreadable file.
std::unique_ptr<HistoryPieces> claude_history(const std::string& session_id);

// The same text whole, without the cut to its last 400,000 characters: what
// the index stores. The cut suits a text handed on in one piece; in the index
// it would leave the start of a long conversation unsearchable, and every
// few appends would move the cut past another turn, so a conversation that
// only grew would read as rewritten (its oldest turns gone) and be stored anew.
std::optional<std::string> read_whole_work_history(const std::string& session_id);

// A transcript as messages (sub-agent lines left out); none when it has none
// or is larger than kTranscriptMaxBytes.
std::optional<std::vector<TranscriptMessage>> read_claude_transcript(const std::string& session_id);

// One content block of a transcript line as a TranscriptBlock, or none.
std::optional<TranscriptBlock> claude_block_text(const json& block);

}  // namespace vorn
