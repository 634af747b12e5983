#include "capture/pages/live_page.h"

#include <vector>

#include "base/clock.h"
#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "capture/pages/page_keys.h"
#include "index/capture_merge.h"
#include "index/fingerprints.h"
#include "index/index_db.h"

namespace vorn {

std::optional<Conversation> parse_conversation(std::string_view payload) {
  std::optional<json> v = parse_json(payload);
  if (!v) return std::nullopt;
  std::optional<std::string> source = json_string(*v, "source");
  std::optional<std::string> title = json_string(*v, "title");
  std::optional<std::string> url = json_string(*v, "url");
  std::optional<std::string> text = json_string(*v, "text");
  if (!source || !title || !url || !text) return std::nullopt;
  return Conversation{std::move(*source), std::move(*title), std::move(*url), std::move(*text)};
}

std::optional<Turn> split_paragraphs(std::string_view block) {
  size_t at = block.find(":\n");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view body = block.substr(at + 2);
  if (trim_unicode(body).empty()) return std::nullopt;
  return Turn{std::string(block.substr(0, at)), std::string(body)};
}

LivePageResult store_live_page(Db& db, const Conversation& page) {
  std::vector<Turn> turns;
  std::string_view rest = page.text;
  while (true) {
    size_t cut = rest.find("\n\n");
    if (std::optional<Turn> t = split_paragraphs(rest.substr(0, cut))) turns.push_back(std::move(*t));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 2);
  }
  if (turns.empty()) return LivePageResult::kNoTurns;

  std::string id = page_session_id(page.url);
  if (id.empty()) return LivePageResult::kNoId;
  // One transaction: the source check, the merge and the row stand or fall
  // together. A page never lands on a conversation read from elsewhere,
  // whatever its address makes of the id.
  WriteTxn txn(db);
  if (!txn.ok()) return LivePageResult::kFailed;
  std::optional<std::string> stored_source = session_source(db, id);
  if (stored_source && *stored_source != page.source) return LivePageResult::kOtherSource;

  int64_t ended_at = now_ms();
  CaptureResult merged = store_capture(db, id, turns, live_fingerprint(page.text.size()));
  if (!merged.ok) return LivePageResult::kFailed;
  Session s;
  s.session_id = id;
  s.source = page.source;
  s.title = page_title(page.title);
  s.project = page.source;
  s.ended_at = ended_at;
  s.turns = static_cast<uint32_t>(merged.turns);
  if (!put_session(db, s) || !txn.commit()) return LivePageResult::kFailed;
  return LivePageResult::kStored;
}

void store_live_page(const Conversation& page) {
  std::optional<Db> db = open_index();
  if (!db) return;
  store_live_page(*db, page);
}

}  // namespace vorn
