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

std::string conversation_text(const std::vector<Turn>& turns) {
  std::string text;
  for (const Turn& t : turns) {
    if (!text.empty()) text += "\n\n";
    text += t.role + ":\n" + t.body;
  }
  return text;
}

std::optional<NewTurnsSearch> search_new_turns(Db& db, const std::string& session_id,
                                               const TurnsStamp& before, bool before_reaches,
                                               const TurnsStamp& now) {
  if (before_reaches || !before.grew_into(now)) return std::nullopt;
  std::optional<std::vector<Turn>> added = session_turns_from(db, session_id, before.turns);
  if (!added || static_cast<int64_t>(added->size()) != now.turns - before.turns)
    return std::nullopt;
  std::string text = conversation_text(*added);
  added.reset();
  NewTurnsSearch found;
  found.secrets = find_secrets(text);
  found.reaches_past_its_end = reaches_past_its_end(text);
  found.bytes = text.size();
  return found;
}

namespace {

// Past this many conversations the least recently used are forgotten.
constexpr size_t kKeptConversations = 4096;
constexpr size_t kSecretThreads = 4;

std::vector<FoundSecret> secrets_of_text(const std::string& text) { return find_secrets(text); }

// The index file of the connection (the same conversation in two files is
// two conversations); empty when it has none.
std::string file_of(Db& db) {
  const char* file = sqlite3_db_filename(db.get(), "main");
  return file ? std::string(file) : std::string();
}


// Adds what `more` holds to `into`, each value once, in order of first
// appearance (as one search over both texts would list them).
void merge_secrets(std::vector<FoundSecret>& into, const std::vector<FoundSecret>& more) {
  std::unordered_set<std::string_view> known;
  known.reserve(into.size());
  for (const FoundSecret& g : into) known.insert(g.value);
  std::vector<FoundSecret> added;
  for (const FoundSecret& f : more)
    if (known.insert(f.value).second) added.push_back(f);
  into.insert(into.end(), std::make_move_iterator(added.begin()),
              std::make_move_iterator(added.end()));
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
    bool same = stamp && e.stamp && *stamp == *e.stamp && file == e.file && !file.empty();
    if (!same && stamp && e.stamp && file == e.file && !file.empty()) {
      // Grown: its new turns searched, as a search of the whole would find
      // them (see the class comment).
      if (std::optional<NewTurnsSearch> grown =
              search_new_turns(db, session_id, *e.stamp, e.reaches_past_its_end, *stamp)) {
        merge_secrets(e.secrets, grown->secrets);
        e.reaches_past_its_end = grown->reaches_past_its_end;
        e.stamp = stamp;
        same = true;
      }
    }
    if (!same) {
      entries_.erase(it);
      return nullptr;
    }
    e.checked = true;
  }
  e.used = ++clock_;
  return &e;
}

std::optional<ConversationSecrets::Entry> ConversationSecrets::entry_from_record(
    Db& db, const std::string& session_id, const std::optional<TurnsStamp>& stamp) {
  if (!stamp) return std::nullopt;
  std::string file = file_of(db);
  if (file.empty()) return std::nullopt;
  std::optional<SecretsRecord> record = read_secrets_record(db, session_id);
  if (!record) return std::nullopt;
  Entry e;
  e.stamp = stamp;
  e.file = std::move(file);
  e.reaches_past_its_end = record->reaches_past_its_end;
  if (!(record->stamp == *stamp)) {
    // Grown since it was recorded: its new turns searched (see the class
    // comment).
    std::optional<NewTurnsSearch> grown =
        search_new_turns(db, session_id, record->stamp, record->reaches_past_its_end, *stamp);
    if (!grown) return std::nullopt;
    e.secrets = std::move(grown->secrets);
    e.reaches_past_its_end = grown->reaches_past_its_end;
  }
  e.record = std::move(record);
  e.checked = true;
  e.used = ++clock_;
  return e;
}

void ConversationSecrets::prepare(Db& db, const std::vector<std::string>& ids) {
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    if (up_to_date_entry(db, id)) continue;
    if (std::find(missing.begin(), missing.end(), id) != missing.end()) continue;
    if (std::optional<Entry> e = entry_from_record(db, id, session_turns_stamp(db, id))) {
      entries_[id] = std::move(*e);
      continue;
    }
    missing.push_back(id);
  }
  if (missing.empty()) {
    evict();
    return;
  }
  // Read first, then searched side by side: the connection belongs to this
  // thread, the search for credentials needs only the text.
  std::vector<std::optional<TurnsStamp>> stamps;
  std::vector<std::string> texts;
  std::string file = file_of(db);
  for (const std::string& id : missing) {
    stamps.push_back(file.empty() ? std::nullopt : session_turns_stamp(db, id));
    texts.push_back(conversation_text(session_messages(db, id)));
  }
  read_whole_ += missing.size();
  std::vector<std::vector<FoundSecret>> found(missing.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < texts.size(); i = next++) found[i] = secrets_of_text(texts[i]);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min(kSecretThreads, texts.size()); t++) {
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
    e.stamp = stamps[i];
    e.file = file;
    e.reaches_past_its_end = reaches_past_its_end(texts[i]);
    e.secrets = std::move(found[i]);
    e.record.reset();
    e.checked = true;
    e.used = ++clock_;
  }
  evict();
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
  if (!e->record) return outbound_quote(text, e->secrets);
  // The record's values first, then those found here since: the order a
  // search of the whole text lists them in.
  const Entry& entry = *e;
  return outbound_quote(text, {}, [&entry](std::string_view hunted) {
    std::vector<FoundSecret> values = recorded_in(*entry.record, hunted);
    values.insert(values.end(), entry.secrets.begin(), entry.secrets.end());
    return values;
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
  std::optional<Turn> t = session_turn(db_, session_id, ord);
  if (!t) return std::nullopt;
  return secrets_->quote(db_, session_id, t->body);
}

std::string OutboundTurns::title(const std::string& session_id, std::string_view title) {
  return secrets_->quote(db_, session_id, title);
}

bool OutboundTurns::redact_hit(SearchHit& hit, std::string_view query) {
  std::optional<Turn> turn = session_turn(db_, hit.session_id, hit.ord);
  if (!turn) return false;
  const std::string& body = turn->body;
  std::string shown = secrets_->quote(db_, hit.session_id, body);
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
