/*
 * Recognises sessions that ended on a usage-limit notice, which the code calls walls. It takes the
 * session's last assistant message, straightens its apostrophes, lowercases it, and matches it
 * against the limit_markers listed for that session's source. burn_readings counts each source's
 * walls since a given time and gives the median active minutes of those sessions.
 * newest_wall_session scans each source's newest sessions for a wall not yet reported and records
 * it under kWallSeenKey, so a later call stops there. burn_readings_json renders the readings.
 */
#include "recall/limits/burn.h"

#include <algorithm>
#include <limits>

#include "base/text/apostrophes.h"
#include "base/text/utf8.h"
#include "index/settings.h"
#include "index/sources.h"
#include "index/turn_reading.h"

namespace vorn {

namespace {

// Only this many of each source's most recently ended sessions are checked for a new wall.
constexpr int64_t kNewestSessionsLooked = 6;

bool has_markers(std::string_view source) {
  for (const LimitMarker& m : limit_markers)
    if (m.source == source) return true;
  return false;
}

// Negatives give 0, and values above UINT32_MAX give UINT32_MAX.
uint32_t to_u32(int64_t v) {
  if (v < 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// The active minutes of the source's walled sessions since the start time;
// none when the query fails.
std::optional<std::vector<int64_t>> wall_minutes(Db& db, const std::string& source,
                                                 int64_t since_ms) {
  Stmt st = db.prepare(
      "SELECT session_id, active_minutes FROM sessions\n"
      "              WHERE source = ?1 AND ended_at >= ?2\n"
      "              ORDER BY ended_at DESC");
  if (!st.valid()) return std::nullopt;
  st.bind(1, source).bind(2, since_ms);
  // All rows are read before hit_usage_limit, which queries the database again for each session. A
  // step that ends other than done discards them all.
  std::vector<std::pair<std::string, int64_t>> rows;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) rows.emplace_back(st.text(0), st.int64(1));
  if (rc != SQLITE_DONE) return std::nullopt;
  std::vector<int64_t> minutes;
  for (const auto& [id, mins] : rows)
    if (hit_usage_limit(db, id, source)) minutes.push_back(mins);
  return minutes;
}

// Length of the word at the start of `text` (a run of characters other than
// white space); 0 when it starts with white space or is empty.
size_t word_length(std::string_view text) {
  // "usage limit" gives 5 and " limit" gives 0. A text with no white space gives its whole byte
  // length.
  size_t i = 0;
  while (i < text.size()) {
    size_t at = i;
    if (is_unicode_space(utf8_next(text, i))) return at;
  }
  return i;
}

}  // namespace

bool marker_found(std::string_view lower, std::string_view marker) {
  // Only the text is lowered, so markers must be lowercase, and only the first '*' acts as a
  // wildcard. With the marker "hit your * limit", "hit your limit" matches by the bare tail, "hit
  // your usage limit" by one word then " limit", and "hit your daily usage limit" does not match.
  size_t star = marker.find('*');
  if (star == std::string_view::npos) return lower.find(marker) != std::string_view::npos;
  // "head * tail": the head, then the tail right after it without its leading
  // space (no word), or one word and then the whole tail.
  std::string_view head = marker.substr(0, star);
  std::string_view tail = marker.substr(star + 1);
  std::string_view bare_tail = tail.starts_with(' ') ? tail.substr(1) : tail;
  // Each occurrence of the head is tried, searching again from one past it, so overlapping
  // occurrences are not missed.
  for (size_t at = lower.find(head); at != std::string_view::npos; at = lower.find(head, at + 1)) {
    std::string_view rest = lower.substr(at + head.size());
    if (rest.starts_with(bare_tail)) return true;
    size_t word = word_length(rest);
    if (word > 0 && rest.substr(word).starts_with(tail)) return true;
  }
  return false;
}

std::optional<std::string> last_assistant_message(Db& db, std::string_view session_id) {
  return last_turn_with_role(db, session_id, "Assistant");
}

bool is_limit_notice(std::string_view source, std::string_view body) {
  // Sources with no markers return before the body is lowered.
  if (!has_markers(source)) return false;
  // The body is compared after straighten_apostrophes and unicode_lower, so markers must be
  // written in that form.
  std::string lower = unicode_lower(straighten_apostrophes(body));
  for (const LimitMarker& m : limit_markers)
    if (m.source == source && marker_found(lower, m.marker)) return true;
  return false;
}

bool hit_usage_limit(Db& db, std::string_view session_id, std::string_view source) {
  if (!has_markers(source)) return false;
  std::optional<std::string> body = last_assistant_message(db, session_id);
  return body && is_limit_notice(source, *body);
}

std::vector<BurnReading> burn_readings(Db& db, const std::vector<std::string>& sources,
                                       int64_t since_ms) {
  std::vector<BurnReading> out;
  for (const std::string& source : sources) {
    std::optional<std::vector<int64_t>> minutes = wall_minutes(db, source, since_ms);
    // A source whose query failed, or that has no walls since since_ms, gets no reading.
    if (!minutes || minutes->empty()) continue;
    std::sort(minutes->begin(), minutes->end());
    size_t n = minutes->size();
    // For an even count, the lower middle is taken: 10, 20, 30, 40 give 20.
    int64_t median = (*minutes)[n % 2 == 1 ? n / 2 : n / 2 - 1];
    out.push_back(
        BurnReading{source_label_or_id(source), to_u32(static_cast<int64_t>(n)), to_u32(median)});
  }
  return out;
}

std::optional<WallSession> newest_wall_session(Db& db) {
  // One seen id is shared by all sources; it ends a scan only where it appears among that source's
  // rows.
  std::optional<std::string> seen = settings_get(db, kWallSeenKey);
  // Each source that has markers appears once, in the order limit_markers first names it.
  std::vector<std::string_view> sources;
  for (const LimitMarker& m : limit_markers)
    if (std::find(sources.begin(), sources.end(), m.source) == sources.end())
      sources.push_back(m.source);

  for (std::string_view source : sources) {
    Stmt st = db.prepare(
        "SELECT session_id, title, project_path FROM sessions\n"
        "                  WHERE source = ?1 ORDER BY ended_at DESC LIMIT ?2");
    if (!st.valid()) continue;
    st.bind(1, source).bind(2, kNewestSessionsLooked);
    std::vector<WallSession> rows;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
      rows.push_back(WallSession{st.text(0), std::string(source), st.text(1), st.text(2)});
    // A failed query skips only that source.
    if (rc != SQLITE_DONE) continue;
    for (const WallSession& row : rows) {
      // Everything older than the last reported wall was looked at before.
      if (seen && *seen == row.session_id) break;
      std::optional<std::string> body = last_assistant_message(db, row.session_id);
      if (!body || !is_limit_notice(source, *body)) continue;
      // A failed write only means the wall may be reported again later.
      settings_set(db, kWallSeenKey, row.session_id);
      return row;
    }
  }
  return std::nullopt;
}

// Keys keep this order in the output, and no readings give an empty array.
ordered_json burn_readings_json(const std::vector<BurnReading>& readings) {
  ordered_json out = ordered_json::array();
  for (const BurnReading& r : readings)
    out.push_back(
        ordered_json{{"label", r.label}, {"walls", r.walls}, {"medianMinutes", r.median_minutes}});
  return out;
}

}  // namespace vorn
