#include "recall/search/outbound_turns.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "index/turn_reading.h"
#include "index/turns_stamp.h"
#include "recall/search/text_excerpt.h"

namespace vorn {

namespace {

// Past this many conversations the least recently used are forgotten.
constexpr size_t kKeptConversations = 4096;
constexpr size_t kSecretThreads = 4;

// The index file of the connection (the same conversation in two files is
// two conversations); empty when it has none.
std::string file_of(Db& db) {
  const char* file = sqlite3_db_filename(db.get(), "main");
  return file ? std::string(file) : std::string();
}


}  // namespace

ConversationSecrets::Entry* ConversationSecrets::up_to_date_entry(Db& db,
                                                                  const std::string& session_id) {
  auto it = entries_.find(session_id);
  if (it == entries_.end()) return nullptr;
  Entry& e = it->second;
  if (!e.checked) {
    std::optional<TurnsStamp> stamp = session_turns_stamp(db, session_id);
    std::string file = file_of(db);
    if (!(stamp && e.stamp && *stamp == *e.stamp && file == e.file && !file.empty())) {
      entries_.erase(it);
      return nullptr;
    }
    e.checked = true;
  }
  e.used = ++clock_;
  return &e;
}

std::optional<ConversationSecrets::Entry> ConversationSecrets::entry_from_record(
    Db& db, const std::string& session_id, const std::optional<TurnsStamp>& stamp,
    std::optional<int64_t> turn) {
  if (!stamp) return std::nullopt;
  std::string file = file_of(db);
  if (file.empty()) return std::nullopt;
  std::optional<SecretsRecord> record = read_secrets_record(db, session_id, turn);
  if (!record || !record->cuts || !(record->stamp == *stamp)) return std::nullopt;
  Entry e;
  e.stamp = stamp;
  e.file = std::move(file);
  e.record = std::move(*record);
  e.checked = true;
  e.used = ++clock_;
  return e;
}

namespace {

// A conversation's turns and stamp, read in one state of the index.
struct ReadConversation {
  std::optional<TurnsStamp> stamp;
  std::vector<Turn> turns;
};

ReadConversation read_conversation(Db& db, const std::string& id, bool stamped) {
  ReadTxn txn(db);
  ReadConversation read;
  if (stamped) read.stamp = session_turns_stamp(db, id);
  read.turns = session_messages(db, id);
  // Turns that are not those the stamp says (a failed read) are kept for
  // this request alone.
  if (read.stamp && read.stamp->turns != static_cast<int64_t>(read.turns.size()))
    read.stamp.reset();
  return read;
}

// The record of turns gated here (in memory, never written).
SecretsRecord gated_here(const std::vector<Turn>& turns, const std::optional<TurnsStamp>& stamp) {
  std::optional<SecretsRecord> record = record_of_turns(turns, stamp.value_or(TurnsStamp{}));
  if (record) return std::move(*record);
  // No random key: any key serves a record that never leaves the process.
  SecretsRecord here;
  std::vector<FoundSecret> found;
  here.cuts = cut_conversation(turns, here.key, &found);
  add_to_record(here, found);
  return here;
}

}  // namespace

void ConversationSecrets::prepare(Db& db, const std::vector<std::string>& ids,
                                  std::span<const int64_t> turns) {
  std::vector<std::string> missing;
  for (size_t i = 0; i < ids.size(); i++) {
    const std::string& id = ids[i];
    if (up_to_date_entry(db, id)) continue;
    if (std::find(missing.begin(), missing.end(), id) != missing.end()) continue;
    std::optional<int64_t> turn;
    if (i < turns.size()) turn = turns[i];
    if (std::optional<Entry> e = entry_from_record(db, id, session_turns_stamp(db, id), turn)) {
      entries_[id] = std::move(*e);
      continue;
    }
    missing.push_back(id);
  }
  if (missing.empty()) {
    evict();
    return;
  }
  // Read first, then gated side by side: the connection belongs to this
  // thread, the gate needs only the text.
  std::string file = file_of(db);
  std::vector<ReadConversation> read;
  for (const std::string& id : missing) read.push_back(read_conversation(db, id, !file.empty()));
  read_whole_ += missing.size();
  std::vector<SecretsRecord> gated(missing.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < read.size(); i = next++)
      gated[i] = gated_here(read[i].turns, read[i].stamp);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min(kSecretThreads, read.size()); t++) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& h : helpers) h.join();
  for (size_t i = 0; i < missing.size(); i++) {
    Entry& e = entries_[missing[i]];
    e.stamp = read[i].stamp;
    e.file = file;
    e.record = std::move(gated[i]);
    e.checked = true;
    e.used = ++clock_;
  }
  evict();
}

std::optional<std::vector<Turn>> ConversationSecrets::read_whole(Db& db,
                                                                 const std::string& session_id) {
  std::string file = file_of(db);
  ReadConversation read = read_conversation(db, session_id, !file.empty());
  read_whole_++;
  Entry& e = entries_[session_id];
  e.stamp = read.stamp;
  e.file = std::move(file);
  e.record = gated_here(read.turns, read.stamp);
  e.checked = true;
  e.used = ++clock_;
  evict();
  return std::move(read.turns);
}

std::optional<ConversationSecrets::QuotedTurn> ConversationSecrets::quote_turn(
    Db& db, const std::string& session_id, int64_t ord) {
  Entry* e = up_to_date_entry(db, session_id);
  // An entry that holds another turn's cuts alone: this turn's are read alike.
  const std::optional<ConversationCuts>* cuts = e ? &e->record.cuts : nullptr;
  const bool other_turn = cuts && *cuts && !(*cuts)->every_turn &&
                          (ord < (*cuts)->first_turn ||
                           ord - (*cuts)->first_turn >= static_cast<int64_t>((*cuts)->turns.size()));
  if (!e || other_turn)
    if (std::optional<Entry> made =
            entry_from_record(db, session_id, session_turns_stamp(db, session_id),
                              other_turn ? std::optional<int64_t>(ord) : std::nullopt))
      e = &(entries_[session_id] = std::move(*made));
  if (e) {
    std::optional<Turn> t = session_turn(db, session_id, ord);
    if (!t) return std::nullopt;
    if (std::optional<std::string> shown = recorded_turn(e->record, ord, t->body))
      return QuotedTurn{std::move(t->body), std::move(*shown)};
    // Not the text gated: the conversation changed since it was checked.
  }
  std::optional<std::vector<Turn>> turns = read_whole(db, session_id);
  if (!turns || ord < 0 || static_cast<size_t>(ord) >= turns->size()) return std::nullopt;
  auto it = entries_.find(session_id);
  if (it == entries_.end()) return std::nullopt;
  std::string& body = (*turns)[ord].body;
  std::optional<std::string> shown = recorded_turn(it->second.record, ord, body);
  if (!shown) return std::nullopt;
  return QuotedTurn{std::move(body), std::move(*shown)};
}

std::string ConversationSecrets::quote(Db& db, const std::string& session_id,
                                       std::string_view text) {
  Entry* e = up_to_date_entry(db, session_id);
  if (!e) {
    prepare(db, {session_id});
    auto it = entries_.find(session_id);
    if (it == entries_.end()) return outbound_quote(text);
    e = &it->second;
  }
  const SecretsRecord& record = e->record;
  return outbound_quote(text, {}, [&record](std::string_view hunted) {
    return recorded_in(record, hunted);
  });
}

void ConversationSecrets::end_request() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!it->second.stamp) {
      it = entries_.erase(it);
      continue;
    }
    it->second.checked = false;
    ++it;
  }
}

void ConversationSecrets::evict() {
  if (entries_.size() <= kKeptConversations) return;
  std::vector<std::pair<uint64_t, std::string>> by_use;
  for (const auto& [id, e] : entries_) by_use.emplace_back(e.used, id);
  std::sort(by_use.begin(), by_use.end());
  for (size_t i = 0; i < by_use.size() - kKeptConversations; i++) entries_.erase(by_use[i].second);
}

void OutboundTurns::prepare(const std::vector<SearchHit>& hits) {
  std::vector<std::string> ids;
  for (const SearchHit& h : hits) ids.push_back(h.session_id);
  secrets_->prepare(db_, ids);
}

std::optional<std::string> OutboundTurns::turn(const std::string& session_id, int64_t ord) {
  std::optional<ConversationSecrets::QuotedTurn> t = secrets_->quote_turn(db_, session_id, ord);
  if (!t) return std::nullopt;
  return std::move(t->shown);
}

std::string OutboundTurns::title(const std::string& session_id, std::string_view title) {
  return secrets_->quote(db_, session_id, title);
}

bool OutboundTurns::redact_hit(SearchHit& hit, std::string_view query) {
  std::optional<ConversationSecrets::QuotedTurn> turn =
      secrets_->quote_turn(db_, hit.session_id, hit.ord);
  if (!turn) return false;
  const std::string& body = turn->body;
  const std::string& shown = turn->shown;
  if (shown == body) return true;
  // The passage is cut from the shown text at the window the search cut it
  // from (the first, or the second when it is not the first's).
  int64_t window = passage_window(body, 0) == hit.passage ? 0 : 1;
  bool excerpt = hit.snippet != hit.passage;
  hit.passage = passage_window(shown, window);
  // The excerpt of the shown text, when its words are still there: a word
  // that stood only inside a credential is gone with it.
  std::optional<std::string> made = excerpt ? text_excerpt(shown, query) : std::nullopt;
  hit.snippet = made ? *made : hit.passage;
  return true;
}

}  // namespace vorn
