#include "capture/indexing/indexing_pass.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <unordered_set>

#include "base/sqlite/wal_checkpointer.h"
#include "base/sqlite/wal_limit.h"
#include "base/text/utf8.h"
#include "base/work_steps.h"
#include "capture/indexing/read_ahead.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/cursor_chats.h"
#include "capture/transcripts/history_pieces.h"
#include "capture/transcripts/transcript_file.h"
#include "index/bulk_writing.h"
#include "index/fingerprints.h"
#include "index/index_db.h"
#include "index/threads.h"
#include "index/turns_stamp.h"
#include "index/turn_writing.h"

namespace vorn {

namespace {

// A conversation's text from the first reader that knows the session: its
// Claude transcript, its Cursor chat, its Codex session. A Codex session
// without messages has no text.
struct ConversationSource {
  std::unique_ptr<HistoryPieces> pieces;
  bool empty_is_none = false;
};

ConversationSource open_conversation(const std::string& session_id) {
  if (std::unique_ptr<HistoryPieces> p = claude_history(session_id)) return {std::move(p)};
  if (std::unique_ptr<HistoryPieces> p = cursor_history(session_id)) return {std::move(p)};
  return {codex_history(session_id), true};
}

std::optional<ConversationText> conversation_text(const std::string& session_id) {
  ConversationSource source = open_conversation(session_id);
  if (!source.pieces) return std::nullopt;
  ConversationText text;
  text.turns = read_turns(*source.pieces, text.bytes);
  if (text.bytes == 0 && source.empty_is_none) return std::nullopt;
  text.cut_turns = source.pieces->cut_turns();
  text.nul_runs = source.pieces->nul_runs();
  return text;
}

// Whether a conversation is written as it is read: one from a file too large
// for its text to be held whole.
bool streamed(const WorkItem& item) {
  return item.source_bytes > transcript_limits().streamed_bytes;
}

// Writes a conversation from a large file as it is read, its row with its
// turns, all or nothing: the text is split into turns a piece at a time and
// each turn written (or compared with the stored one) as it is finished.
// The comparison runs under a read transaction; the write lock is taken only
// at the first write, so a long conversation that merely grew (or is read
// again to be checked) keeps other writers waiting for its new turns alone.
// NO_TEXT when no reader has the conversation.
// UNCHANGED when what was read is what the index held.
IndexOutcome stream_conversation(Db& db, SessionRowWriter& rows, IndexedConversation& c,
                                 const std::string& fingerprint, const Session& row) {
  ConversationSource source = open_conversation(c.item.session_id);
  if (!source.pieces) return IndexOutcome::NO_TEXT;
  ReadTxn reading(db);
  if (!reading.ok()) return IndexOutcome::FAILED;
  std::optional<TurnsStamp> before;
  if (!c.was_new) before = session_turns_stamp(db, c.item.session_id);
  std::optional<WriteTxn> writing;
  std::optional<WidePendingTerms> wide;
  TurnStreamWriter writer(db, c.item.session_id, c.was_new, [&] {
    if (!reading.end() || !writing.emplace(db).ok()) return false;
    wide.emplace(db, kPassPendingTermsBytes);
    return true;
  });
  TurnSplitter splitter;
  std::vector<Turn> finished;
  bool any = false, ok = true;
  auto write = [&] {
    for (const Turn& t : finished) ok = ok && writer.add(t);
    c.turns += finished.size();
    finished.clear();
  };
  while (ok) {
    std::optional<std::string_view> piece = source.pieces->next();
    if (!piece) break;
    any = true;
    splitter.feed_piece(*source.pieces, *piece, finished);
    write();
  }
  if (ok) {
    splitter.finish(finished);
    write();
  }
  c.cut_turns = source.pieces->cut_turns();
  c.nul_runs = source.pieces->nul_runs();
  if (ok && !any && source.empty_is_none) return IndexOutcome::NO_TEXT;  // nothing was written
  bool row_changed = true;
  ok = ok && writer.finish(fingerprint) && writing && rows.put_session(row, &row_changed);
  bool changed = c.was_new || row_changed || session_turns_stamp(db, c.item.session_id) != before;
  ok = ok && wide->restore() && writing->commit();
  if (!ok) return IndexOutcome::FAILED;
  return changed ? IndexOutcome::STORED : IndexOutcome::UNCHANGED;
}

uint32_t non_negative(int32_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v); }

std::string fingerprint_of(const WorkItem& item) {
  return transcript_fingerprint(item.session_id, item.ended_at,
                                static_cast<uint64_t>(non_negative(item.turns)), item.source_stamp);
}

// The time of the conversation's first turn. A Claude transcript served from
// the digest cache does not carry it (the cache keeps the fixed columns of
// its table), so the file is read again; only conversations that may claim a
// thread get here.
int64_t first_turn_ms(const WorkItem& item) {
  if (item.started_at > 0) return item.started_at;
  if (item.source != "claude-code" && item.source != "cowork") return 0;
  std::optional<std::string> path = transcript_path(item.session_id);
  if (!path) return 0;
  std::optional<WorkItem> read = digest_transcript(*path, item.source);
  return read ? read->started_at : 0;
}

// Conversations new to this pass claim the threads awaiting a continuation
// in their folder, earliest first turn first, so the one that continued the
// handed-over work takes the thread whichever reader listed it first. One
// whose claim failed (a full disk) is no longer new at the next pass, so
// conversations without a thread that were still going on at or after a
// folder's earliest mark are asked too: a thread is only claimed by a
// conversation that began after its mark, and such a conversation cannot
// have ended before it. Gives the conversations whose claim could not be
// made (a failed read or write), with SQLite's words.
std::vector<std::pair<size_t, std::string>> claim_threads(Db& db,
                                                          std::vector<IndexedConversation>& done) {
  std::vector<std::pair<size_t, std::string>> failures;
  std::vector<std::pair<int64_t, size_t>> claimants;  // (first turn, index in done)
  std::optional<std::vector<std::pair<std::string, int64_t>>> marks;
  for (size_t i = 0; i < done.size(); i++) {
    const WorkItem& item = done[i].item;
    // One that could not be stored is new again at the next pass.
    if (item.project.empty() || done[i].outcome == IndexOutcome::FAILED) continue;
    if (!marks) {
      auto read = awaiting_marks(db);
      if (!read) {
        failures.emplace_back(i, read.error());
        return failures;
      }
      marks = std::move(*read);
    }
    auto mark = std::find_if(marks->begin(), marks->end(),
                             [&](const auto& m) { return m.first == item.project; });
    if (mark == marks->end()) continue;
    if (!done[i].was_new &&
        (item.ended_at < mark->second || thread_of_session(db, item.session_id)))
      continue;
    if (int64_t first = first_turn_ms(item); first > 0) claimants.emplace_back(first, i);
  }
  std::stable_sort(claimants.begin(), claimants.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [first, i] : claimants) {
    IndexedConversation& c = done[i];
    auto claimed =
        try_claim_awaiting_thread(db, c.item.session_id, c.item.source, c.item.project, first);
    if (claimed) c.thread_id = std::move(*claimed);
    else failures.emplace_back(i, claimed.error());
  }
  return failures;
}

}  // namespace

std::vector<size_t> pass_share(const std::vector<uint8_t>& unstored, size_t bound,
                               size_t& left) {
  std::vector<uint8_t> taken(unstored.size(), 0);
  size_t count = 0;
  left = 0;
  for (size_t k = 0; k < unstored.size(); k++) {
    if (!unstored[k]) continue;
    if (count < bound) {
      taken[k] = 1;
      count++;
    } else {
      left++;
    }
  }
  for (size_t k = 0; k < unstored.size() && count < bound; k++) {
    if (taken[k]) continue;
    taken[k] = 1;
    count++;
  }
  std::vector<size_t> share;
  for (size_t k = 0; k < taken.size(); k++)
    if (taken[k]) share.push_back(k);
  return share;
}

namespace {

int run_pass(Db& db, IndexPassReport* report) {
  SessionRowWriter rows(db);
  // Each reader lists every conversation it finds; the pass takes its share
  // of each list (see pass_share), so a home with years of conversations is
  // stored a pass's share at a time, newest first, instead of only ever its
  // newest. The readers keep their digests on this connection rather than
  // each opening the index again.
  std::vector<WorkItem> items;
  size_t remaining = 0;
  std::set<std::string> listed;
  {
    std::vector<std::vector<WorkItem>> lists;
    lists.push_back(scan_claude_transcripts(SIZE_MAX, &db));
    lists.push_back(scan_cursor_chats(SIZE_MAX, &db));
    lists.push_back(scan_codex_sessions(SIZE_MAX, &db));
    ReadTxn one_lock(db);  // for all the lookups, instead of one each
    for (std::vector<WorkItem>& list : lists) {
      std::vector<uint8_t> unstored(list.size(), 0);
      for (size_t k = 0; k < list.size(); k++) {
        const WorkItem& item = list[k];
        if (item.session_id.empty()) continue;
        if (report) listed.insert(item.session_id);
        unstored[k] = !rows.is_seen(item.session_id, fingerprint_of(item));
      }
      size_t left = 0;
      for (size_t k : pass_share(unstored, kPassItemsPerReader, left))
        items.push_back(std::move(list[k]));
      remaining += left;
    }
  }

  std::vector<IndexedConversation> done;
  done.reserve(items.size());
  std::string first_error;
  auto failed = [&](IndexedConversation& c) {
    c.outcome = IndexOutcome::FAILED;
    if (first_error.empty()) first_error = last_sqlite_failure();
  };

  // Writes go in batches, one transaction each, and never while a file is
  // being read, so other writers wait for the lock only as long as the writes
  // take. A commit per conversation row made an unchanged pass over 1,500
  // conversations spend most of its time taking locks and appending to the
  // write-ahead log; a commit per conversation's turns made the full-text
  // index flush and merge a small segment for each. A batch that cannot be
  // committed, or that SQLite rolls back itself after a failed write (a full
  // disk), fails every conversation whose row it held.
  std::optional<WriteTxn> row_batch;
  std::vector<size_t> batch_members;  // into `done`
  auto lose_row_batch = [&] {
    for (size_t i : batch_members) failed(done[i]);
    row_batch.reset();
    batch_members.clear();
  };
  auto end_row_batch = [&] {
    if (row_batch && row_batch->ok() && !row_batch->commit()) lose_row_batch();
    row_batch.reset();
    batch_members.clear();
  };
  // Writes the row of `done.back()` in the current batch.
  auto row_in_batch = [&](const Session& row) {
    if (!row_batch) row_batch.emplace(db);
    bool ok = rows.put_session(row);
    if (row_batch->ok() && !row_batch->alive()) lose_row_batch();
    if (!ok) failed(done.back());
    else if (row_batch) batch_members.push_back(done.size() - 1);
    if (batch_members.size() >= kPassBatchRows) end_row_batch();
  };

  struct Pending {
    size_t index;  // into `done`
    std::vector<Turn> turns;
    std::string fingerprint;
    Session row;  // stored with the turns
    bool first;   // not in the index before this pass
    // Whether its rows now say anything they did not (set as it is written).
    bool changed = true;
  };
  std::vector<Pending> pending;
  std::unordered_set<std::string> pending_ids;
  size_t pending_bytes = 0;
  // A conversation's row and turns go in together: after a fault (a kill, a
  // full disk) no titled conversation is left without its turns, nor a
  // changed one with its new turns under its old row. In a batch the new
  // conversations' writes take no savepoint each, nor any other write between
  // their turns (the full-text table writes out what it holds at every
  // savepoint, statement savepoints included); should anything in the batch
  // fail, the batch is rolled back and written again one conversation at a
  // time, each all or nothing, so that one that cannot be written leaves the
  // others written.
  // The pass's statements, each prepared once (preparing one costs more
  // than running it for a conversation's row).
  FirstTurnsWriter first_turns(db);
  // One conversation alone, all or nothing.
  auto write_one = [&](Pending& p) {
    const std::string& id = done[p.index].item.session_id;
    WriteTxn one(db);
    // A conversation read again because its source moved may hold what the
    // index holds: its turns keep their span then, and its row its values.
    std::optional<TurnsStamp> before;
    if (!p.first) before = session_turns_stamp(db, id);
    // A conversation new to the index has no turns to replace; saying so
    // spares a search of the whole messages table for each one.
    bool turns = p.first ? put_first_messages(db, id, p.turns, p.fingerprint)
                         : put_messages(db, id, p.turns, p.fingerprint);
    bool row_changed = true;
    if (!turns || !rows.put_session(p.row, &row_changed)) return false;
    p.changed = p.first || row_changed || session_turns_stamp(db, id) != before;
    return one.commit();
  };
  // The whole batch in the caller's transaction, every table's rows in the
  // order of one conversation after another: the new conversations' turns
  // first, each conversation's other rows after them (see FirstTurnsWriter).
  // A changed conversation's rewrite takes a savepoint of its own.
  auto write_batch = [&] {
    for (Pending& p : pending) {
      const std::string& id = done[p.index].item.session_id;
      bool ok = p.first ? first_turns.add(id, p.turns, p.fingerprint)
                        : first_turns.finish() && write_one(p);
      if (!ok) return false;
    }
    if (!first_turns.finish()) return false;
    for (Pending& p : pending)
      if (p.first && !rows.put_session(p.row)) return false;
    return true;
  };
  auto write_pending = [&] {
    if (pending.empty()) return;
    end_row_batch();
    bool batched = false;
    {
      WriteTxn txn(db);
      if (txn.ok()) {
        WidePendingTerms wide(db, kPassPendingTermsBytes);
        batched = write_batch() && wide.restore() && txn.commit();
      }
    }  // rolled back unless committed
    for (Pending& p : pending) {
      IndexedConversation& c = done[p.index];
      if (batched || write_one(p)) {
        c.outcome = p.changed ? IndexOutcome::STORED : IndexOutcome::UNCHANGED;
      } else {
        failed(c);
      }
    }
    pending.clear();
    pending_ids.clear();
    pending_bytes = 0;
  };

  // The texts are read (and parsed) by helper threads ahead of this loop,
  // which meanwhile writes what was read before. Which conversations the
  // index has already seen is asked once here, so that a pass with nothing
  // new starts no helper at all; the loop still decides for each one as it
  // comes (a conversation listed twice is seen the second time), and reads
  // itself whatever the helpers left.
  std::vector<uint8_t> unseen(items.size(), 0);
  size_t unseen_count = 0;
  {
    ReadTxn one_lock(db);  // for all of them, instead of one each
    for (size_t k = 0; k < items.size(); k++) {
      const WorkItem& item = items[k];
      if (item.session_id.empty()) continue;
      unseen[k] = !rows.is_seen(item.session_id, fingerprint_of(item));
      unseen_count += unseen[k];
    }
  }
  // What is written as it is read is read here, not ahead.
  auto wanted = [&unseen, &items](size_t k) { return unseen[k] != 0 && !streamed(items[k]); };
  auto read = [&items](size_t k) { return conversation_text(items[k].session_id); };
  size_t cores = std::thread::hardware_concurrency();
  size_t helpers = std::min(std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 6), unseen_count);
  ReadAhead ahead(items.size(), wanted, read, helpers, kPassReadAheadConversations,
                  kPassReadAheadBytes);
  // Only a pass with conversations to read writes much: its log is copied
  // into the database file on a helper thread meanwhile.
  std::optional<WalCheckpointer> checkpoints;
  if (unseen_count > 0) checkpoints.emplace(db);

  for (size_t k = 0; k < items.size(); k++) {
    const WorkItem& item = items[k];
    if (item.session_id.empty()) {
      ahead.pass(k);
      continue;
    }
    // A second listing of a conversation waiting to be written sees it written.
    if (pending_ids.contains(item.session_id)) write_pending();
    // The reads below take the batch's lock once instead of one each.
    if (!row_batch) row_batch.emplace(db);  // when it cannot begin, each row commits alone

    IndexedConversation c;
    c.item = item;
    std::string fingerprint = fingerprint_of(item);
    c.was_new = !rows.session_exists(item.session_id);
    Session row{item.session_id, item.source, item.title, item.project_name, item.project,
                item.branch, item.ended_at, non_negative(item.turns),
                non_negative(item.active_minutes)};

    // Unchanged: only the row is written again (it may say something the
    // fingerprint does not), with the rows of others in one transaction.
    if (rows.is_seen(item.session_id, fingerprint)) {
      ahead.pass(k);
      c.outcome = IndexOutcome::UNCHANGED;
      done.push_back(std::move(c));
      row_in_batch(row);
      continue;
    }
    end_row_batch();
    if (streamed(item)) {
      ahead.pass(k);
      write_pending();  // in order: what was read before goes first
      IndexOutcome outcome = stream_conversation(db, rows, c, fingerprint, row);
      bool written = outcome == IndexOutcome::STORED || outcome == IndexOutcome::UNCHANGED;
      c.outcome = written ? outcome : IndexOutcome::NO_TEXT;
      done.push_back(std::move(c));
      if (!written && (outcome == IndexOutcome::FAILED || !rows.put_session(row)))
        failed(done.back());
      continue;
    }
    std::optional<ConversationText> text = ahead.take(k);
    if (!text) {
      // Nothing to store but the row; the turns are tried again next pass.
      c.outcome = IndexOutcome::NO_TEXT;
      done.push_back(std::move(c));
      if (!rows.put_session(row)) failed(done.back());
      continue;
    }
    std::vector<Turn> turns = std::move(text->turns);
    c.turns = turns.size();
    c.cut_turns = text->cut_turns;
    c.nul_runs = text->nul_runs;
    pending_bytes += text->bytes;
    pending_ids.insert(item.session_id);
    pending.push_back(Pending{done.size(), std::move(turns), std::move(fingerprint), std::move(row),
                              c.was_new, true});
    done.push_back(std::move(c));
    if (pending.size() >= kPassBatchConversations || pending_bytes >= kPassBatchBytes)
      write_pending();
  }
  end_row_batch();
  write_pending();
  for (auto& [i, why] : claim_threads(db, done)) {
    if (first_error.empty()) first_error = why;
    failed(done[i]);
  }
  // Whatever this pass stored: one stopped after storing whole what earlier
  // builds kept cut and before merging (a kill, a full disk) stored it, and
  // the pass after stores nothing new.
  reach_step(kStepPassStored);
  tidy_full_text_once_due(db);
  int stored = static_cast<int>(std::count_if(done.begin(), done.end(), [](const auto& c) {
    return c.outcome == IndexOutcome::STORED;
  }));
  if (report) {
    report->remaining = remaining;
    report->listed = std::move(listed);
    if (report->conversations.empty())
      report->conversations = std::move(done);
    else
      for (IndexedConversation& c : done) report->conversations.push_back(std::move(c));
    report->first_error = std::move(first_error);
  }
  return stored;
}

}  // namespace

int index_pass(Db& db, IndexPassReport* report) {
  int64_t log_before = wal_file_bytes(db);
  int stored = run_pass(db, report);
  // The pass's statements are done with: the log a large pass left (a reader
  // kept it from being started over) is cut once no reader is in it.
  wal_shrink(db, wal_limit_after(log_before));
  return stored;
}

}  // namespace vorn
