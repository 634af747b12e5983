/*
 * Gathers up to kPassItemsPerReader work items from each of three readers (Claude transcripts,
 * Cursor chats, Codex sessions) and stores each conversation in turn. Every item with a session id
 * gets its sessions row rewritten, and a new one may claim an awaiting thread. Its turns are read
 * and stored only when its fingerprint has not been seen. split_turns cuts a conversation's text
 * into role-headed turns, and a report, when given, receives one entry per item.
 */
#include "index/indexing_pass.h"

#include "index/claude_transcripts.h"
#include "index/codex_sessions.h"
#include "index/cursor_chats.h"
#include "index/threads.h"
#include "index/utf8.h"

namespace vorn {

namespace {

// The readers are asked in this order, and the first that has text for the id wins.
std::optional<std::string> conversation_text(const std::string& session_id) {
  if (std::optional<std::string> t = read_work_history(session_id)) return t;
  if (std::optional<std::string> t = read_cursor_composer(session_id)) return t;
  return read_codex_session(session_id);
}

uint32_t non_negative(int32_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v); }

}  // namespace

std::vector<Turn> split_turns(std::string_view text) {
  std::vector<Turn> turns;
  size_t from = 0;
  // The `<=` lets the piece after the last blank line be read; `from` then passes the end and the
  // loop stops.
  while (from <= text.size()) {
    size_t cut = text.find("\n\n", from);
    if (cut == std::string_view::npos) cut = text.size();
    std::string_view piece = trim_unicode(text.substr(from, cut - from));
    from = cut + 2;
    if (piece.empty()) continue;

    // Only a "You", "Assistant" or "Exchange" header starts a turn. Any other piece joins the
    // previous turn, so "You:\nhi\n\nmore\n\nAssistant:\nok" gives You "hi\n\nmore" and Assistant
    // "ok". A headerless first piece becomes an Exchange turn.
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
  std::vector<WorkItem> items = scan_claude_transcripts(kPassItemsPerReader);
  for (WorkItem& item : scan_cursor_chats(kPassItemsPerReader)) items.push_back(std::move(item));
  for (WorkItem& item : scan_codex_sessions(kPassItemsPerReader)) items.push_back(std::move(item));

  int stored = 0;
  for (const WorkItem& item : items) {
    if (item.session_id.empty()) continue;
    IndexedConversation done;
    done.item = item;

    std::string fingerprint = transcript_fingerprint(
        item.session_id, item.ended_at, static_cast<uint64_t>(non_negative(item.turns)));
    // Asked before put_session, which writes the row this looks for.
    done.was_new = !session_exists(db, item.session_id);
    put_session(db, Session{item.session_id, item.source, item.title, item.project_name,
                            item.project, item.branch, item.ended_at, non_negative(item.turns),
                            non_negative(item.active_minutes)});
    if (done.was_new)
      done.thread_id = claim_awaiting_thread(db, item.session_id, item.source, item.project);

    // The fingerprint covers id, end time and turn count, so an unchanged conversation is never
    // read again.
    if (is_seen(db, item.session_id, fingerprint)) {
      done.outcome = IndexOutcome::UNCHANGED;
    } else if (std::optional<std::string> text = conversation_text(item.session_id)) {
      std::vector<Turn> turns = split_turns(*text);
      done.turns = turns.size();
      // A failed store is not counted in the returned total.
      if (put_messages(db, item.session_id, turns, fingerprint)) {
        done.outcome = IndexOutcome::STORED;
        stored++;
      } else {
        done.outcome = IndexOutcome::FAILED;
      }
    } else {
      done.outcome = IndexOutcome::NO_TEXT;
    }
    if (report) report->conversations.push_back(std::move(done));
  }
  return stored;
}

}  // namespace vorn
