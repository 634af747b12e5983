#include "capture/indexing/indexing_pass.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "base/sqlite/wal_checkpointer.h"
#include "base/text/utf8.h"
#include "capture/indexing/read_ahead.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/cursor_chats.h"
#include "index/bulk_writing.h"
#include "index/threads.h"

namespace vorn {

namespace {

std::optional<std::string> conversation_text(const std::string& session_id) {
  if (std::optional<std::string> t = read_work_history(session_id)) return t;
  if (std::optional<std::string> t = read_cursor_composer(session_id)) return t;
  return read_codex_session(session_id);
}

uint32_t non_negative(int32_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v); }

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
// handed-over work takes the thread whichever reader listed it first.
void claim_threads(Db& db, std::vector<IndexedConversation>& done) {
  std::vector<std::pair<int64_t, size_t>> claimants;  // (first turn, index in done)
  std::vector<std::string> projects;
  bool projects_read = false;
  for (size_t i = 0; i < done.size(); i++) {
    const WorkItem& item = done[i].item;
    if (!done[i].was_new || item.project.empty()) continue;
    if (!projects_read) {
      projects = awaiting_projects(db);
      projects_read = true;
    }
    if (std::find(projects.begin(), projects.end(), item.project) == projects.end()) continue;
    if (int64_t first = first_turn_ms(item); first > 0) claimants.emplace_back(first, i);
  }
  std::stable_sort(claimants.begin(), claimants.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [first, i] : claimants) {
    IndexedConversation& c = done[i];
    c.thread_id =
        claim_awaiting_thread(db, c.item.session_id, c.item.source, c.item.project, first);
  }
}

}  // namespace

std::vector<Turn> split_turns(std::string_view text) {
  std::vector<Turn> turns;
  size_t from = 0;
  while (from <= text.size()) {
    size_t cut = text.find("\n\n", from);
    if (cut == std::string_view::npos) cut = text.size();
    std::string_view piece = trim_unicode(text.substr(from, cut - from));
    from = cut + 2;
    if (piece.empty()) continue;

    size_t header_end = piece.find(":\n");
    if (header_end != std::string_view::npos) {
      std::string_view role = piece.substr(0, header_end);
      if (role == "You" || role == "Assistant" || role == "Exchange") {
        turns.push_back(Turn{std::string(role), std::string(piece.substr(header_end + 2))});
        continue;
      }
    }
    if (turns.empty()) {
      turns.push_back(Turn{"Exchange", std::string(piece)});
    } else {
      turns.back().body.append("\n\n");
      turns.back().body.append(piece);
    }
  }
  return turns;
}

int index_pass(Db& db, IndexPassReport* report) {
  // The readers keep their digests on this connection rather than each
  // opening the index again.
  std::vector<WorkItem> items = scan_claude_transcripts(kPassItemsPerReader, &db);
  for (WorkItem& item : scan_cursor_chats(kPassItemsPerReader, &db))
    items.push_back(std::move(item));
  for (WorkItem& item : scan_codex_sessions(kPassItemsPerReader, &db))
    items.push_back(std::move(item));

  std::vector<IndexedConversation> done;
  done.reserve(items.size());
  int stored = 0;
  std::string first_error;
  auto failed = [&] {
    if (first_error.empty()) first_error = last_sqlite_failure();
  };

  // Writes go in batches, one transaction each, and never while a file is
  // being read, so other writers wait for the lock only as long as the writes
  // take. A commit per conversation row made an unchanged pass over 1,500
  // conversations spend most of its time taking locks and appending to the
  // write-ahead log; a commit per conversation's turns made the full-text
  // index flush and merge a small segment for each.
  std::optional<WriteTxn> row_batch;
  size_t batch_rows = 0;
  auto end_row_batch = [&] {
    if (row_batch && row_batch->ok()) row_batch->commit();
    row_batch.reset();
    batch_rows = 0;
  };

  struct Pending {
    size_t index;  // into `done`
    std::vector<Turn> turns;
    std::string fingerprint;
    std::optional<Session> row;  // a new conversation's row, stored with its turns
  };
  std::vector<Pending> pending;
  std::unordered_set<std::string> pending_ids;
  size_t pending_bytes = 0;
  // A conversation's row and turns go in together: after a fault (a kill, a
  // full disk) no titled conversation is left without its turns. In a batch
  // the new conversations' writes take no savepoint each, nor any other
  // write between their turns (the full-text table writes out what it holds
  // at every savepoint, statement savepoints included); should anything in
  // the batch fail, the batch is rolled back and written again one
  // conversation at a time, each all or nothing, so that one that cannot be
  // written leaves the others written.
  // The pass's statements, each prepared once (preparing one costs more
  // than running it for a conversation's row).
  SessionRowWriter rows(db);
  FirstTurnsWriter first_turns(db);
  // One conversation alone, all or nothing.
  auto write_one = [&](Pending& p) {
    const std::string& id = done[p.index].item.session_id;
    // A conversation new to the index has no turns to replace; saying so
    // spares a search of the whole messages table for each one.
    if (!p.row) return put_messages(db, id, p.turns, p.fingerprint);
    WriteTxn one(db);
    return put_first_messages(db, id, p.turns, p.fingerprint) && put_session(db, *p.row) &&
           one.commit();
  };
  // The whole batch in the caller's transaction, every table's rows in the
  // order of one conversation after another: the new conversations' turns
  // first, each conversation's other rows after them (see FirstTurnsWriter).
  // A changed conversation's rewrite takes a savepoint of its own.
  auto write_batch = [&] {
    for (Pending& p : pending) {
      const std::string& id = done[p.index].item.session_id;
      bool ok = p.row ? first_turns.add(id, p.turns, p.fingerprint)
                      : first_turns.finish() && write_one(p);
      if (!ok) return false;
    }
    if (!first_turns.finish()) return false;
    for (Pending& p : pending)
      if (p.row && !rows.put_session(*p.row)) return false;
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
      bool ok = batched || write_one(p);
      c.outcome = ok ? IndexOutcome::STORED : IndexOutcome::FAILED;
      if (ok) stored++;
      else failed();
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
      unseen[k] = !rows.is_seen(
          item.session_id, transcript_fingerprint(item.session_id, item.ended_at,
                                                  static_cast<uint64_t>(non_negative(item.turns))));
      unseen_count += unseen[k];
    }
  }
  auto wanted = [&unseen](size_t k) { return unseen[k] != 0; };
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
    if (!row_batch) row_batch.emplace(db);  // when it cannot begin, each row commits alone

    IndexedConversation c;
    c.item = item;
    std::string fingerprint = transcript_fingerprint(
        item.session_id, item.ended_at, static_cast<uint64_t>(non_negative(item.turns)));
    c.was_new = !rows.session_exists(item.session_id);
    Session row{item.session_id, item.source, item.title, item.project_name, item.project,
                item.branch, item.ended_at, non_negative(item.turns),
                non_negative(item.active_minutes)};
    // A new conversation's row waits for its turns, unless there are none to
    // read (unchanged fingerprint, no text): then it is written on its own.
    if (!c.was_new) rows.put_session(row);

    if (rows.is_seen(item.session_id, fingerprint)) {
      ahead.pass(k);
      if (c.was_new) rows.put_session(row);
      c.outcome = IndexOutcome::UNCHANGED;
      done.push_back(std::move(c));
      if (++batch_rows >= kPassBatchRows) end_row_batch();
      continue;
    }
    end_row_batch();
    std::optional<std::string> text = ahead.take(k);
    if (!text) {
      if (c.was_new) rows.put_session(row);
      c.outcome = IndexOutcome::NO_TEXT;
      done.push_back(std::move(c));
      continue;
    }
    std::vector<Turn> turns = split_turns(*text);
    c.turns = turns.size();
    pending_bytes += text->size();
    pending_ids.insert(item.session_id);
    pending.push_back(Pending{done.size(), std::move(turns), std::move(fingerprint),
                              c.was_new ? std::optional<Session>(std::move(row)) : std::nullopt});
    done.push_back(std::move(c));
    if (pending.size() >= kPassBatchConversations || pending_bytes >= kPassBatchBytes)
      write_pending();
  }
  end_row_batch();
  write_pending();
  claim_threads(db, done);
  if (report) {
    if (report->conversations.empty())
      report->conversations = std::move(done);
    else
      for (IndexedConversation& c : done) report->conversations.push_back(std::move(c));
    report->first_error = std::move(first_error);
  }
  return stored;
}

}  // namespace vorn
