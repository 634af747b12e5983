#include "recall/detect/key_blocks.h"

#include <array>
#include <string>

#include "recall/detect/detectors.h"
#include "recall/detect/gate_marks.h"

namespace vorn::credential {

namespace {

constexpr std::string_view kBegin = "-----BEGIN";
constexpr std::string_view kEnd = "-----END";
constexpr std::string_view kPrivateKeyLabel = "PRIVATE KEY";
// Base64 characters of one line that make it a line of a key's body
// (rather than a short word that happens to be Base64), and that a run of
// lines before an end line must hold to be a key.
constexpr size_t kBodyLine = 16;
constexpr size_t kBodyRun = 32;
// A line that holds this much Base64 is key material whatever surrounds it.
constexpr size_t kLongRun = 40;
constexpr int kMostPpkLines = 256;

bool is_b64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The line without markup tags (<said>, </turn>, <ran tool="…">), which the
// tagged rendering puts around a turn's lines.
std::string without_tags(std::string_view line) {
  std::string out;
  // The next ">" and "<" after a position, found going forward only.
  size_t close = 0, open = 0;
  auto next = [&](size_t& cached, char c, size_t from) {
    if (cached < from || cached == 0) {
      size_t at = line.find(c, from);
      cached = at == std::string_view::npos ? line.size() : at;
    }
    return cached;
  };
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '<') {
      size_t j = i + 1;
      if (j < line.size() && line[j] == '/') ++j;
      size_t name = j;
      while (j < line.size() && ((line[j] >= 'a' && line[j] <= 'z') || line[j] == '-')) ++j;
      if (j > name && j < line.size() && (line[j] == '>' || line[j] == ' ' || line[j] == '/')) {
        size_t c = next(close, '>', j);
        if (c < line.size() && next(open, '<', j) > c) {
          i = c + 1;
          continue;
        }
      }
    }
    out += line[i++];
  }
  return out;
}

// The line as a terminal shows it: a key printed in colour (through a
// highlighter, by a command line tool) holds terminal codes around or
// inside its lines, which are no part of what the line says. Removed: CSI
// sequences after an escape, its "^[" echo or its escaped forms (\u001b,
// \x1b, \033, \e), and colour codes that lost their escape ("[1;32m").
// A Base64 line holds no "[", so no key body is ever taken for a code.
std::string_view shown(std::string_view line, std::string& buffer) {
  if (line.find('[') == std::string_view::npos) return line;
  constexpr std::string_view kEscapes[] = {"\x1b[",     "^[[",   "\\u001b[", "\\u001B[",
                                           "\\x1b[", "\\x1B[", "\\033[",   "\\e["};
  // Where the code that starts at i ends, or i.
  auto code_end = [&](size_t i) {
    size_t k = i;
    if (line[i] == '[') {
      k = i + 1;
    } else if (line[i] == '\x1b' || line[i] == '^' || line[i] == '\\') {
      for (std::string_view e : kEscapes)
        if (line.substr(i).starts_with(e)) {
          k = i + e.size();
          break;
        }
    }
    if (k == i) return i;
    // The gate's own mark after an escape is no sequence's rest.
    if (line.substr(k - 1).starts_with(kMarkOpen)) return i;
    bool bare = line[i] == '[';
    size_t limit = std::min(line.size(), k + 32);
    bool digit = false;
    while (k < limit && line[k] >= 0x30 && line[k] <= 0x3F) {
      if (bare && !((line[k] >= '0' && line[k] <= '9') || line[k] == ';')) return i;
      digit = digit || line[k] != ';';
      ++k;
    }
    if (bare) return digit && k < limit && line[k] == 'm' ? k + 1 : i;
    while (k < limit && line[k] >= 0x20 && line[k] <= 0x2F) ++k;
    return k < limit && line[k] >= 0x40 && line[k] <= 0x7E ? k + 1 : i;
  };
  buffer.clear();
  bool changed = false;
  for (size_t i = 0; i < line.size();) {
    size_t end = code_end(i);
    if (end > i) {
      changed = true;
      i = end;
      continue;
    }
    buffer += line[i++];
  }
  return changed ? std::string_view(buffer) : line;
}

// "Proc-Type: 4,ENCRYPTED", "DEK-Info: AES-128-CBC,…": a PEM header line.
bool is_pem_header(std::string_view s) {
  size_t colon = s.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  }
  return true;
}

// What a listing puts around a key's line: a line number and its arrow,
// tab or colon, a diff's sign, a quote's ">", a string's quotes, commas,
// concatenation and escaped line ends.
std::string_view undecorated(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || is_blank(s[i]))) ++i;
  if (i > 0) {
    std::string_view rest = s.substr(i);
    bool number = s.substr(0, i).find_first_of("0123456789") != std::string_view::npos;
    if (rest.starts_with("\u2192"))
      i += 3;
    else if (!rest.empty() && (rest[0] == ':' || rest[0] == '|' || rest[0] == ')'))
      ++i;
    else if (!(number && s[i - 1] == '\t'))  // cat -n: the number, then a tab
      i = 0;
    if (i > 0) {
      while (i < s.size() && is_blank(s[i])) ++i;
      s.remove_prefix(i);
    }
  }
  for (int k = 0; k < 3 && !s.empty(); ++k) {
    char c = s.front();
    if (c == '-' || c == '+' || c == '>' || c == '"' || c == '\'' || c == '`' || is_blank(c))
      s.remove_prefix(1);
    else
      break;
  }
  while (!s.empty()) {
    if (s.ends_with("\\n") || s.ends_with("\\r")) {
      s.remove_suffix(2);
      continue;
    }
    char c = s.back();
    if (c == '"' || c == '\'' || c == ',' || c == '+' || c == '\\' || c == ';' || c == '`' ||
        is_blank(c)) {
      s.remove_suffix(1);
      continue;
    }
    break;
  }
  return s;
}

struct Material {
  bool material = false;
  size_t b64 = 0;            // Base64 characters of a key body it holds
  bool placeholder = false;  // a stand-in (XXXX…, AAAA…) rather than a key's body
};

bool few_distinct(std::string_view s) {
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (char c : s) {
    if (c == '=') continue;
    if (!seen[static_cast<unsigned char>(c)]) {
      seen[static_cast<unsigned char>(c)] = true;
      if (++distinct > 2) return false;
    }
  }
  return true;
}

Material material_of(std::string_view raw, bool tagged) {
  std::string untagged, uncoloured;
  if (tagged) {
    untagged = without_tags(raw);
    raw = untagged;
  }
  std::string_view s = trim(shown(raw, uncoloured));
  if (s.empty()) return {true, 0, false};
  if (is_pem_header(s)) return {true, 0, false};
  std::string_view body = undecorated(s);
  bool whole = !body.empty();
  for (char c : body) whole = whole && is_b64(c);
  if (whole) return {true, body.size(), few_distinct(body)};
  size_t longest = 0, run = 0;
  for (char c : s) {
    run = is_b64(c) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  if (longest >= kLongRun) return {true, longest, false};
  return {};
}

// The Base64 of a key written on one line between its boundaries, with
// its escaped line breaks: a key's body, not code between two constants.
bool one_line_body(std::string_view between) {
  std::string body;
  for (size_t i = 0; i < between.size(); ++i) {
    char c = between[i];
    if (c == '\\' && i + 1 < between.size() && (between[i + 1] == 'n' || between[i + 1] == 'r')) {
      ++i;
      continue;
    }
    if (is_blank(c)) continue;
    if (!is_b64(c)) return false;
    body += c;
  }
  return !body.empty() && !few_distinct(body);
}

// The rest of a begin line after its boundary, read as a key's start (a
// one-line key cut short).
bool begin_line_body(std::string_view after) {
  size_t run = 0, longest = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    char c = after[i];
    if (c == '\\' && i + 1 < after.size() && (after[i + 1] == 'n' || after[i + 1] == 'r')) {
      ++i;
      run = 0;
      continue;
    }
    run = is_b64(c) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest >= kBodyLine;
}

// "Private-Lines: 14" in a PuTTY key file.
int ppk_private_lines(std::string_view line) {
  std::string_view s = trim(line);
  constexpr std::string_view label = "Private-Lines:";
  if (!s.starts_with(label)) return 0;
  s = trim(s.substr(label.size()));
  if (s.empty() || s.size() > 3) return 0;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return std::min(n, kMostPpkLines);
}

}  // namespace

bool is_private_key_begin(std::string_view line) {
  return line.find(kBegin) != std::string_view::npos &&
         line.find(kPrivateKeyLabel) != std::string_view::npos;
}

bool key_material_reaches_on(std::string_view text) {
  if (text.find(kBegin) != std::string_view::npos) return true;
  while (!text.empty() && (text.back() == '\n' || is_blank(text.back()))) text.remove_suffix(1);
  size_t nl = text.rfind('\n');
  std::string_view last = nl == std::string_view::npos ? text : text.substr(nl + 1);
  // Only a line of key body alone: a sentence holding a long Base64 run
  // (an AWS secret named in prose) opens nothing.
  std::string uncoloured;
  std::string_view body = undecorated(trim(shown(last, uncoloured)));
  if (body.size() < kBodyLine || few_distinct(body)) return false;
  for (char c : body)
    if (!is_b64(c)) return false;
  return true;
}

KeyBlocks::KeyBlocks(bool tagged) : tagged_(tagged) {}

bool KeyBlocks::frame_line(std::string_view line) const {
  if (trim(line).empty()) return false;
  std::string uncoloured;
  line = shown(line, uncoloured);
  return tagged_ ? is_frame_line(without_tags(line)) : is_frame_line(line);
}

KeyLine KeyBlocks::read(std::string_view line, size_t index, std::string_view next,
                        std::vector<std::pair<size_t, KeyLine>>& earlier) {
  // A label, heading or tags alone: where one turn ends and the next begins.
  bool frame = frame_line(line);
  KeyLine verdict = read_line(line, index, next, frame, earlier);
  if (frame)
    only_frames_ = true;
  else if (!trim(line).empty())
    only_frames_ = false;
  return verdict;
}

void KeyBlocks::claim_run(bool whole, std::vector<std::pair<size_t, KeyLine>>& out) const {
  size_t first = 0;
  while (first < run_.size() && !run_[first].body) ++first;
  if (first == run_.size()) {
    if (!whole) return;
    first = 0;
    while (first < run_.size() && run_[first].blank) ++first;
  }
  size_t last = run_.size();
  while (last > first && run_[last - 1].blank) --last;
  for (size_t k = first; k < last; ++k)
    out.emplace_back(run_[k].index, k == first ? KeyLine::MARK : KeyLine::DROP);
}

KeyLine KeyBlocks::read_line(std::string_view line, size_t index, std::string_view next,
                             bool frame, std::vector<std::pair<size_t, KeyLine>>& earlier) {
  if (ppk_lines_ > 0) {
    std::string_view s = trim(line);
    bool b64 = !s.empty();
    for (char c : s) b64 = b64 && is_b64(c);
    if (b64) {
      KeyLine verdict = ppk_first_ ? KeyLine::MARK : KeyLine::DROP;
      ppk_first_ = false;
      --ppk_lines_;
      return verdict;
    }
    ppk_lines_ = 0;
  }
  bool blank = trim(line).empty();
  if (in_block_) {
    if (line.find(kEnd) != std::string_view::npos) {
      in_block_ = false;
      return KeyLine::DROP;
    }
    // The turn ends with the block open: the rendering's lines between
    // turns stay, and the next turn's key body goes on with it.
    bool next_frame = frame_line(next);
    if (frame || (blank && (next_frame || trim(next).empty()))) {
      in_block_ = false;
      across_ = true;
      return KeyLine::NONE;
    }
    Material m = material_of(line, tagged_);
    // A blank line belongs to the block only when the key goes on after
    // it: one after the key's last line is the text's own (between two
    // turns, before the next paragraph).
    if (m.material && !blank) return KeyLine::DROP;
    if (blank && (next.find(kEnd) != std::string_view::npos ||
                  (material_of(next, tagged_).material && !trim(next).empty())))
      return KeyLine::DROP;
    in_block_ = false;
  }
  if (across_) {
    if (frame || blank) return KeyLine::NONE;
    across_ = false;
    Material m = material_of(line, tagged_);
    if (m.material && !m.placeholder && m.b64 >= kBodyLine && line.find(kBegin) == std::string_view::npos) {
      in_block_ = true;
      return KeyLine::MARK;
    }
  }
  if (size_t begin = line.find(kBegin);
      begin != std::string_view::npos && is_private_key_begin(line)) {
    forget_run();
    held_.clear();
    held_body_ = 0;
    size_t label_end = line.find("-----", begin + kBegin.size());
    size_t after = label_end == std::string_view::npos ? line.size() : label_end + 5;
    if (size_t end = line.find(kEnd, after); end != std::string_view::npos)
      return one_line_body(line.substr(after, end - after)) ? KeyLine::MARK : KeyLine::NONE;
    Material first = material_of(next, tagged_);
    bool body_follows = first.material && !first.placeholder &&
                        (first.b64 > 0 || is_pem_header(trim(next)));
    if (!body_follows && !begin_line_body(line.substr(after))) return KeyLine::NONE;
    in_block_ = true;
    return KeyLine::MARK;
  }
  if (line.find(kEnd) != std::string_view::npos && line.find("PRIVATE KEY") != std::string_view::npos) {
    // The rest of a key whose begin line went before: its body lines and
    // this end line, and before them the turns of nothing but its body.
    bool whole = run_.empty() ? only_frames_ : run_whole_;
    bool reach_back = whole && !held_.empty();
    bool body = false;
    for (const RunLine& r : run_) body = body || r.body;
    size_t material = run_body_ + (reach_back ? held_body_ : 0);
    bool key = (body || reach_back) && material >= kBodyRun;
    KeyLine verdict = KeyLine::NONE;
    if (key) {
      if (reach_back) earlier.insert(earlier.end(), held_.begin(), held_.end());
      size_t before = earlier.size();
      claim_run(reach_back, earlier);
      verdict = earlier.size() > before ? KeyLine::DROP : KeyLine::MARK;
    }
    forget_run();
    held_.clear();
    held_body_ = 0;
    return verdict;
  }
  if (frame) {
    // A turn of nothing but key material may be the middle of a key an end
    // line in a later turn claims.
    if (!run_.empty()) {
      bool body = false;
      for (const RunLine& r : run_) body = body || r.body;
      if (run_whole_ && body) {
        claim_run(false, held_);
        held_body_ += run_body_;
      } else {
        held_.clear();
        held_body_ = 0;
      }
    }
    forget_run();
    return KeyLine::NONE;
  }
  if (int n = ppk_private_lines(line)) {
    ppk_lines_ = n;
    ppk_first_ = true;
  }
  Material m = material_of(line, tagged_);
  if (m.material && !m.placeholder) {
    if (run_.empty()) run_whole_ = only_frames_;
    run_.push_back(RunLine{index, m.b64 >= kBodyLine, blank});
    run_body_ += m.b64;
  } else {
    forget_run();
    held_.clear();
    held_body_ = 0;
  }
  return KeyLine::NONE;
}

}  // namespace vorn::credential
