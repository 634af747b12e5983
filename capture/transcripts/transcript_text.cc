/*
 * Pure helpers for the transcript readers: session-id checks, RFC 3339 and file times as Unix
 * milliseconds, active time summed from the gaps between timestamps, and text cut by character
 * count. rfc3339_ms builds on days_from_civil, and cut_notice on byte_size_words; the others stand
 * alone and use the utf8 helpers to count and trim characters.
 */
#include "capture/transcripts/transcript_text.h"

#include <algorithm>
#include <limits>

#include "base/text/decimal.h"
#include "base/text/utf8.h"

namespace vorn {

bool is_valid_session_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    // Only these bytes pass, so an accepted id holds no "/" or "." and cannot add or leave a
    // folder when joined to a path.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<int64_t> rfc3339_ms(std::string_view text) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return std::nullopt;
  std::optional<int64_t> year = parse_decimal_i64(text.substr(0, 4));
  std::optional<int64_t> month = parse_decimal_i64(text.substr(5, 2));
  std::optional<int64_t> day = parse_decimal_i64(text.substr(8, 2));
  std::optional<int64_t> hour = parse_decimal_i64(text.substr(11, 2));
  std::optional<int64_t> minute = parse_decimal_i64(text.substr(14, 2));
  std::optional<int64_t> second = parse_decimal_i64(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // "1970-01-02T00:00:01Z" gives day 1, so (86400 + 1) * 1000 = 86401000.
  return (days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second) *
         1000;
}

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years start in March so that the leap day ends them. (month + 9) % 12 makes March 0 and
  // February 11, and (153m + 2) / 5 counts the days before that month.
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 lies 719468 days after the era origin. 1970-01-02 traces to era 4 and doe 135081,
  // and 584388 + 135081 - 719468 = 1.
  return era * 146097 + doe - 719468;
}

int64_t modified_ms(const struct timespec& mtime) {
  if (mtime.tv_sec < 0) return 0;
  // Nanoseconds are truncated: tv_sec 1 with tv_nsec 999999999 gives 1999.
  return static_cast<int64_t>(mtime.tv_sec) * 1000 + mtime.tv_nsec / 1000000;
}

int32_t active_minutes_of(std::vector<int64_t> timestamps, int64_t gap_limit_ms) {
  if (timestamps.size() < 2) return 0;
  std::sort(timestamps.begin(), timestamps.end());
  // A negative limit acts as 0, so every positive gap is skipped and the result is 0.
  uint64_t limit = gap_limit_ms < 0 ? 0 : static_cast<uint64_t>(gap_limit_ms);
  uint64_t sum = 0;
  for (size_t i = 1; i < timestamps.size(); i++) {
    // Unsigned so that a gap across the whole 64-bit range cannot overflow.
    uint64_t gap = static_cast<uint64_t>(timestamps[i]) - static_cast<uint64_t>(timestamps[i - 1]);
    if (gap <= limit) sum += gap;
  }
  // Gaps of 60000 and 600000 ms with a limit of 300000 sum to 60000, which is 1 minute.
  uint64_t minutes = sum / 60000;
  return minutes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(minutes);
}

std::string shorten(std::string_view text, size_t n) {
  std::string_view trimmed = trim_unicode(text);
  if (char_count(trimmed) <= n) return std::string(trimmed);
  if (n == 0) return std::string();
  // Taking n - 1 characters leaves room for the ellipsis, so the result holds at most n.
  std::string out(trim_unicode_end(first_chars_whole_words(trimmed, n - 1)));
  out += "\u2026";
  return out;
}

std::string trim_middle(std::string_view text, size_t n) {
  size_t count = char_count(text);
  if (count <= n) return std::string(text);
  // With n = 9, a 30-character text keeps its first 6 and last 3 characters around a line saying
  // 21 characters were trimmed.
  std::string out(first_chars(text, 2 * n / 3));
  out += "\n\u2026 ";
  out += std::to_string(count - n);
  out += " characters trimmed \u2026\n";
  out += last_chars(text, n / 3);
  return out;
}

std::string first_words(std::string_view text, size_t n) {
  std::string joined = collapse_spaces(text);
  if (char_count(joined) <= n) return joined;
  std::string out(first_chars_whole_words(joined, n));
  out += "\u2026";
  return out;
}

std::string content_text(const json* content) {
  if (!content) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::string out;
  bool first = true;
  for (const json& el : *content) {
    const std::string* piece = nullptr;
    // A "text" member wins over the element itself. An element with neither is skipped without a
    // space, so ["a", {"text": "b"}, 3] gives "a b".
    if (const json* t = json_member(el, "text"); t && t->is_string())
      piece = &t->get_ref<const std::string&>();
    else if (el.is_string())
      piece = &el.get_ref<const std::string&>();
    if (!piece) continue;
    if (!first) out.push_back(' ');
    out += *piece;
    first = false;
  }
  return out;
}

bool is_context_block(std::string_view text) {
  std::string_view rest = trim_unicode_start(text);
  if (rest.empty() || rest[0] != '<') return false;
  size_t close = rest.find('>', 1);
  // "<>" and a "<" with no ">" after it are rejected. Only the name up to the first ">" is
  // checked, so "<a b>" fails on the space.
  if (close == std::string_view::npos || close == 1) return false;
  for (size_t i = 1; i < close; i++) {
    char c = rest[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string last_path_component(std::string_view path) {
  std::string_view last;
  size_t i = 0;
  // Running to i == size visits the part after the last slash. An empty part or "." keeps the
  // previous one, so "/a/./b/." gives "b".
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    // "." components vanish, as in a normalised path; ".." names no folder.
    if (!part.empty() && part != ".") last = part;
    i = slash + 1;
  }
  if (last == "..") return {};
  return sanitize_utf8(last);
}

std::string byte_size_words(uint64_t bytes) {
  auto in_units = [](uint64_t n, uint64_t unit, const char* name) {
    // One decimal below ten units, none from there on, and never a ".0".
    uint64_t tenths = (n * 10 + unit / 2) / unit;
    std::string out = tenths >= 100 || tenths % 10 == 0
                          ? std::to_string((tenths + 5) / 10)
                          : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    return out + " " + name;
  };
  if (bytes >= (1ull << 20)) return in_units(bytes, 1ull << 20, "MB");
  if (bytes >= (1ull << 10)) return in_units(bytes, 1ull << 10, "KB");
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string cut_notice(uint64_t line_bytes, uint64_t kept_bytes) {
  return "[Cut here by Vorn: this message ran to " + byte_size_words(line_bytes) +
         " in its file; Vorn keeps up to " + byte_size_words(kept_bytes) + " of one message.]";
}

}  // namespace vorn
