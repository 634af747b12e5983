// The indexing pass: brings the conversations that coding agents and editors
// keep on disk (Claude transcripts, Cursor chats, Codex sessions) into the
// index, a bounded share of each reader's list per pass (see pass_share), so
// that a home of any size is stored whole within a number of passes. Every
// conversation it takes has its row written again (a conversation new
// to the index gets its row in the same transaction as its turns, so a fault
// never leaves it titled but empty); only conversations whose fingerprint (id,
// end time, turns, and for one read from a file of its own the file's stamp)
// changed are read in full and their turns rewritten (a conversation from a
// file larger than TranscriptLimits::streamed_bytes is written as it is read,
// in bounded memory; a turn whose line was too long to hold is cut and says
// so, and the report counts it); and,
// once every row is written, those new to the index claim the threads
// awaiting a continuation in their project folder, earliest first turn first
// (see claim_awaiting_thread).
//
// Runs on the caller's connection and never fails as a whole: a reader that
// finds nothing, a row that cannot be written or a rewrite that fails affects
// that conversation only (a failed rewrite keeps the old row, turns and
// fingerprint, so the next pass tries again), and every such failure is
// reported. Use one connection per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "capture/indexing/turn_splitter.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/work_item.h"
#include "index/sessions.h"

namespace vorn {

// How many conversations of each reader's list one pass takes (see pass_share).
inline constexpr size_t kPassItemsPerReader = 500;
// At most this many conversation rows are written in one transaction.
inline constexpr size_t kPassBatchRows = 250;
// Read conversations are kept until this many, or this much text, then their
// turns are written in one transaction. Few large transactions make the
// full-text table write few large segments instead of many small ones that it
// then merges again and again (see index/bulk_writing.h); one holds the write
// lock for well under a second.
inline constexpr size_t kPassBatchConversations = 1024;
inline constexpr size_t kPassBatchBytes = 16 * 1024 * 1024;
// Meanwhile the full-text table keeps up to this much pending data in memory,
// so a batch's turns become one segment at its commit.
inline constexpr int64_t kPassPendingTermsBytes = 64 * 1024 * 1024;
// Conversations read ahead of the writer, within two batches' worth of text,
// so the readers fill the next batch while one is written.
inline constexpr size_t kPassReadAheadConversations = 64;
inline constexpr size_t kPassReadAheadBytes = 2 * kPassBatchBytes;

enum class IndexOutcome {
  STORED,     // new to the index, or its turns or row changed
  UNCHANGED,  // fingerprint already seen (not read), or read again and found as stored
  NO_TEXT,    // no reader gave a text; tried again next pass
  FAILED,     // its row, its turns or its thread claim could not be written (the
              // index refused them: a full disk, an I/O error); tried again next pass
};

struct IndexedConversation {
  WorkItem item;
  bool was_new = false;  // not in the index before this pass
  IndexOutcome outcome = IndexOutcome::UNCHANGED;
  size_t turns = 0;                      // turns split from the text (STORED)
  size_t cut_turns = 0;                  // of them, cut to the line limit (STORED)
  NulRuns nul_runs;                      // lines read that began with NUL bytes, dropped
  std::optional<std::string> thread_id;  // the awaiting thread it joined
};

struct IndexPassReport {
  std::vector<IndexedConversation> conversations;  // in the order processed
  std::string first_error;  // why the first failure failed (SQLite's words)
  // Conversations new or changed that the readers listed beyond this pass's
  // share: a later pass stores them.
  size_t remaining = 0;
  // The session id of every conversation the readers listed, taken or not.
  std::set<std::string> listed;
};

// The share of one reader's list (newest first) a pass takes, as indexes in
// list order: the newest `bound` of the conversations the index does not
// hold as they now are (`unstored`), then, in the room left, the newest of
// the others (their rows are written again). So every conversation is stored
// within a number of passes bounded by the length of the list, newest first.
// `left` gets how many unstored ones are left for a later pass.
std::vector<size_t> pass_share(const std::vector<uint8_t>& unstored, size_t bound, size_t& left);

// Runs one pass; returns the number of conversations it stored (STORED: new
// ones, and those whose turns or row changed; 0 when nothing changed). With a report, says what happened to
// each listed conversation.
int index_pass(Db& db, IndexPassReport* report = nullptr);

// The pass's step (see base/work_steps.h): every conversation it read is
// stored and the threads claimed; the full-text merge it may owe comes next.
inline constexpr std::string_view kStepPassStored = "pass stored";

}  // namespace vorn
