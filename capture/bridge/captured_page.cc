/*
 * Turns a captured page's request body into an Incoming record and writes its text to a new file.
 * parse_incoming takes either a JSON object with source, title, text and an optional capturedAt,
 * or an array holding the same values in that order; any other JSON value is refused.
 * captured_file_name builds "<source>-<title slug>-<time>.md" from cleaned parts, each cut to 50
 * bytes on a character boundary. save_captured_page_in then creates that file exclusively, trying
 * "-2", "-3" and so on when the name is taken.
 */
#include "capture/bridge/captured_page.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/files/folders.h"
#include "base/json/json_record.h"
#include "base/json/json_util.h"
#include "base/text/ids.h"
#include "base/text/utf8.h"
#include "index/sources.h"

namespace vorn {

namespace {

constexpr size_t kNamePartMaxBytes = 50;
// Enough for a burst of identical pages; past this something is wrong.
constexpr int kMaxNameTries = 1000;

constexpr std::string_view kMembers[] = {"source", "title", "text", "capturedAt"};

// The extension sends integers; a float, even a whole one, or a number that
// does not fit a signed 64-bit value is refused rather than rounded.
std::optional<int64_t> exact_int64(const json& v) {
  // The unsigned case comes first so that a value above the int64 maximum, such as
  // 9223372036854775808, is refused instead of being cast to a negative number.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

std::optional<Incoming> from_object(const json& v) {
  std::optional<std::string> source = json_string(v, "source");
  std::optional<std::string> title = json_string(v, "title");
  std::optional<std::string> text = json_string(v, "text");
  if (!source || !title || !text) return std::nullopt;
  // captured_at stays 0 when capturedAt is absent; a present but non-integer value refuses the
  // whole page.
  Incoming page{std::move(*source), std::move(*title), std::move(*text), 0};
  if (const json* at = json_member(v, "capturedAt")) {
    std::optional<int64_t> n = exact_int64(*at);
    if (!n) return std::nullopt;
    page.captured_at = *n;
  }
  return page;
}

std::optional<Incoming> from_array(const json& v) {
  // The first three items must be the source, title and text strings; a fourth item, if present,
  // is capturedAt.
  if (v.size() < 3 || v.size() > 4) return std::nullopt;
  for (size_t i = 0; i < 3; i++)
    if (!v[i].is_string()) return std::nullopt;
  Incoming page{v[0].get<std::string>(), v[1].get<std::string>(), v[2].get<std::string>(), 0};
  if (v.size() == 4) {
    std::optional<int64_t> n = exact_int64(v[3]);
    if (!n) return std::nullopt;
    page.captured_at = *n;
  }
  return page;
}

// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string_view cut_bytes(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t end = 0;
  size_t i = 0;
  // For example, cut_bytes("aé", 2): "a" ends at 1, "é" ends at 3, which is over 2, so the result
  // is "a".
  while (i < s.size()) {
    utf8_next(s, i);
    if (i > max) break;
    end = i;
  }
  return s.substr(0, end);
}

bool is_letter_or_digit(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Control characters (NUL, line feed, escape, DEL, C1) and the Unicode line and
// paragraph separators: nothing a person would want in a file name.
bool is_control_or_break(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string source_part(std::string_view source) {
  std::string lower = unicode_lower(source);
  std::string out;
  size_t i = 0;
  while (i < lower.size()) {
    char32_t c = utf8_next(lower, i);
    if (is_control_or_break(c)) continue;
    // Slashes become hyphens so the source cannot add a directory level to the file name.
    utf8_append(out, c == U'/' ? U'-' : c);
  }
  return std::string(cut_bytes(out, kNamePartMaxBytes));
}

std::string title_slug(std::string_view title) {
  std::string out;
  size_t i = 0;
  while (i < title.size()) {
    char32_t c = utf8_next(title, i);
    // Each character that is not a letter or digit becomes one hyphen, so "Hi, there!" gives
    // "Hi--there-" before trim_hyphens.
    utf8_append(out, is_letter_or_digit(c) ? c : U'-');
  }
  std::string slug = trim_hyphens(out);
  // A title made only of punctuation or spaces trims to nothing and gets this fixed slug.
  if (slug.empty()) slug = "conversation";
  return std::string(cut_bytes(slug, kNamePartMaxBytes));
}

bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 counts as a failure, so the loop cannot spin forever without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<Incoming> parse_incoming(std::string_view body) {
  std::optional<json> parsed = parse_json_record(body, kMembers);
  if (!parsed) return std::nullopt;
  const json& v = *parsed;
  if (v.is_object()) return from_object(v);
  if (v.is_array()) return from_array(v);
  return std::nullopt;
}

std::string captured_file_name(const Incoming& page) {
  // A negative time becomes 0. For example, source "Chat/GPT", title "Hello world" and time 1700
  // give "chat-gpt-Hello-world-1700.md".
  int64_t at = page.captured_at < 0 ? 0 : page.captured_at;
  return source_part(page.source) + "-" + title_slug(page.title) + "-" + std::to_string(at) + ".md";
}

std::optional<std::string> captured_dir() {
  std::optional<std::string> data = data_dir();
  if (!data) return std::nullopt;
  return join_path(*data, "captured");
}

std::optional<std::string> save_captured_page(const Incoming& page) {
  std::optional<std::string> dir = captured_dir();
  // The folder is made with mode 0700 and each file with 0600, so only the owner can read them.
  if (!dir || !make_dirs(*dir, 0700)) return std::nullopt;
  return save_captured_page_in(*dir, page);
}

std::optional<std::string> save_captured_page_in(const std::string& dir, const Incoming& page) {
  std::string name = captured_file_name(page);
  // The name always ends in ".md", so dropping three bytes leaves the stem.
  std::string stem = name.substr(0, name.size() - 3);  // without ".md"
  for (int n = 1; n <= kMaxNameTries; n++) {
    std::string path = join_path(dir, n == 1 ? name : stem + "-" + std::to_string(n) + ".md");
    // O_EXCL makes the existence check and the creation one step, so two identical pages saved at
    // once get different names.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    bool ok = write_all(fd, page.text);
    if (::close(fd) != 0) ok = false;
    if (ok) return path;
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vorn
