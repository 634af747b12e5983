#include "recall/detect/decoded_views.h"

#include <algorithm>

#include "base/text/utf8.h"

namespace vorn::credential {

namespace {

// One decoding pass: the text it makes and where it changed its input.
// Bytes are consumed in order, each copied or taken into a change; until
// the first change the output is the input's first bytes, so nothing is
// built (most texts a pass looks at hold nothing it decodes) and those
// bytes are laid down at once when a change comes.
struct Pass {
  std::string_view input;
  // The bytes a change of this pass starts at (a backslash, "&", ...).
  std::string_view starts;
  std::string text;
  std::vector<ViewChange> changes;
  bool changed = false;

  Pass(std::string_view in, std::string_view change_starts) : input(in), starts(change_starts) {}
  void copy(char c, size_t) {
    if (changed) text += c;
  }
  // input[at, end) decoded as `bytes`.
  void emit(std::string_view bytes, size_t at, size_t end) {
    change(at);
    changes.push_back(ViewChange{static_cast<uint32_t>(text.size()),
                                 static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(at),
                                 static_cast<uint32_t>(end)});
    text += bytes;
  }
  // input[at, end) removed.
  void drop(size_t at, size_t end) { emit({}, at, end); }

 private:
  // The first change, at input[at]: what was copied before it is input[0, at).
  void change(size_t at) {
    if (changed) return;
    changed = true;
    text.reserve(input.size());
    text.assign(input.substr(0, at));
    // Room for all at once spares copying the list as it grows: each
    // change starts at a byte of its own among `starts`. Counted, not
    // guessed from the text's size: a list reserved far larger than it
    // fills is fresh memory from the system at every text, never used
    // again by the next.
    size_t most = 0;
    for (char c : starts) most += static_cast<size_t>(std::count(input.begin() + at, input.end(), c));
    changes.reserve(most);
  }
};

// Where byte v of a pass's output came from in its input: [from, to).
std::pair<uint32_t, uint32_t> through(const std::vector<ViewChange>& changes, uint32_t v) {
  auto after = std::upper_bound(changes.begin(), changes.end(), v,
                                [](uint32_t x, const ViewChange& c) { return x < c.out_at; });
  if (after == changes.begin()) return {v, v + 1};
  const ViewChange& c = *std::prev(after);
  if (v < c.out_at + c.out_size) return {c.in_at, c.in_end};
  uint32_t from = c.in_end + (v - (c.out_at + c.out_size));
  return {from, from + 1};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of n hex digits at s[at], or -1.
long hex_at(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  long v = 0;
  for (size_t k = 0; k < n; ++k) {
    int h = hex_value(s[at + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

std::string utf8(char32_t c) {
  std::string out;
  utf8_append(out, c);
  return out;
}

// \" \\ \/ \' \n \t \r \b \f \uXXXX (with surrogate pairs), and the \e,
// \xHH and \0NN forms escaped terminal codes are written in.
Pass json_escapes(std::string_view s) {
  Pass p(s, "\\");
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      p.copy(s[i], i);
      ++i;
      continue;
    }
    char d = s[i + 1];
    std::string_view simple;
    switch (d) {
      case '"': simple = "\""; break;
      case '\\': simple = "\\"; break;
      case '/': simple = "/"; break;
      case '\'': simple = "'"; break;
      case 'n': simple = "\n"; break;
      case 't': simple = "\t"; break;
      case 'r': simple = "\r"; break;
      case 'b': simple = "\b"; break;
      case 'f': simple = "\f"; break;
      case 'e': simple = "\x1b"; break;
      default: break;
    }
    if (!simple.empty()) {
      p.emit(simple, i, i + 2);
      i += 2;
      continue;
    }
    if (d == 'u') {
      long cp = hex_at(s, i + 2, 4);
      if (cp >= 0) {
        size_t len = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && s.substr(i + 6).starts_with("\\u")) {
          long low = hex_at(s, i + 8, 4);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            len = 12;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        p.emit(utf8(static_cast<char32_t>(cp)), i, i + len);
        i += len;
        continue;
      }
    }
    if (d == 'x') {
      long b = hex_at(s, i + 2, 2);
      if (b >= 0) {
        p.emit(std::string(1, static_cast<char>(b)), i, i + 4);
        i += 4;
        continue;
      }
    }
    if (d == '0' && i + 3 < s.size() && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' &&
        s[i + 3] <= '7') {
      int b = (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      p.emit(std::string(1, static_cast<char>(b)), i, i + 4);
      i += 4;
      continue;
    }
    p.copy(s[i], i);
    ++i;
  }
  return p;
}

// &quot; &amp; &lt; &gt; &apos; &nbsp; &#NN; &#xHH;
Pass html_entities(std::string_view s) {
  Pass p(s, "&");
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      size_t semi = s.substr(i, 12).find(';');
      if (semi != std::string_view::npos && semi > 1) {
        std::string_view name = s.substr(i + 1, semi - 1);
        std::string decoded;
        if (name == "quot") decoded = "\"";
        else if (name == "amp") decoded = "&";
        else if (name == "lt") decoded = "<";
        else if (name == "gt") decoded = ">";
        else if (name == "apos") decoded = "'";
        else if (name == "nbsp") decoded = utf8(0xA0);
        else if (name.starts_with('#')) {
          long cp = -1;
          if (name.size() > 2 && (name[1] == 'x' || name[1] == 'X')) {
            cp = hex_at(name, 2, name.size() - 2);
          } else if (name.size() > 1 && name.size() <= 8) {
            cp = 0;
            for (char c : name.substr(1)) {
              if (c < '0' || c > '9') {
                cp = -1;
                break;
              }
              cp = cp * 10 + (c - '0');
            }
          }
          if (cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
            decoded = utf8(static_cast<char32_t>(cp));
        }
        if (!decoded.empty()) {
          p.emit(decoded, i, i + semi + 1);
          i += semi + 1;
          continue;
        }
      }
    }
    p.copy(s[i], i);
    ++i;
  }
  return p;
}

Pass percent_encoding(std::string_view s) {
  Pass p(s, "%");
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      long b = hex_at(s, i + 1, 2);
      if (b >= 0) {
        p.emit(std::string(1, static_cast<char>(b)), i, i + 3);
        i += 3;
        continue;
      }
    }
    p.copy(s[i], i);
    ++i;
  }
  return p;
}

// Where the next end of an operating system command (BEL or ESC \) stands
// at or after `from`, found going forward only: each text is walked once
// however many commands start in it.
struct Terminators {
  std::string_view s;
  size_t at = 0;     // the last one found
  bool none = false;  // none after `at`
  size_t next(size_t from) {
    if (!none && at >= from && at < s.size()) return at;
    if (none) return std::string_view::npos;
    for (size_t k = std::max(from, at); k < s.size(); ++k) {
      if (s[k] == '\x07' || (s[k] == '\x1b' && k + 1 < s.size() && s[k + 1] == '\\')) {
        at = k;
        return k;
      }
    }
    none = true;
    return std::string_view::npos;
  }
};

// A colour code whose escape was lost on the way ("[1;32m", "[0m": a
// program that kept only printable characters): where it ends, or i.
size_t bare_colour_end(std::string_view s, size_t i) {
  constexpr size_t kLongest = 16;
  size_t k = i + 1, limit = std::min(s.size(), k + kLongest);
  bool digit = false;
  while (k < limit && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) {
    digit = digit || s[k] != ';';
    ++k;
  }
  return digit && k < limit && s[k] == 'm' ? k + 1 : i;
}

// Where a terminal escape sequence starting at s[i] ends (i when there is
// none): CSI (colours, cursor), OSC (titles, links) and two-byte escapes;
// also written as "^[" the way terminals echo it, and a colour code that
// lost its escape.
size_t escape_end(std::string_view s, size_t i, Terminators& terminators) {
  size_t j;
  if (s[i] == '[') return bare_colour_end(s, i);
  if (s[i] == '\x1b')
    j = i + 1;
  else if (s[i] == '^' && i + 1 < s.size() && s[i + 1] == '[')
    j = i + 2;
  else
    return i;
  if (j >= s.size()) return i;
  if (s[j] == '[') {
    size_t k = j + 1;
    size_t limit = std::min(s.size(), k + 64);
    while (k < limit && s[k] >= 0x30 && s[k] <= 0x3F) ++k;
    while (k < limit && s[k] >= 0x20 && s[k] <= 0x2F) ++k;
    if (k < limit && s[k] >= 0x40 && s[k] <= 0x7E) return k + 1;
    return i;
  }
  if (s[j] == ']') {
    size_t k = terminators.next(j + 1);
    if (k == std::string_view::npos || k - j > 2048) return i;
    return s[k] == '\x07' ? k + 1 : k + 2;
  }
  if (s[i] == '\x1b' && s[j] >= 0x40 && s[j] <= 0x5F) return j + 1;
  return i;
}

// Whether the text may hold a terminal code: an escape, its "^[" echo, or
// a colour code that lost its escape.
bool has_terminal_code(std::string_view s) {
  if (s.find_first_of("\x1b^") != std::string_view::npos) return true;
  for (size_t at = s.find('['); at != std::string_view::npos; at = s.find('[', at + 1))
    if (bare_colour_end(s, at) > at) return true;
  return false;
}

Pass terminal_codes(std::string_view s) {
  Pass p(s, "\x1b^[");
  Terminators terminators{s};
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' || s[i] == '^' || s[i] == '[') {
      size_t end = escape_end(s, i, terminators);
      if (end > i) {
        p.drop(i, end);
        i = end;
        continue;
      }
    }
    p.copy(s[i], i);
    ++i;
  }
  return p;
}

// The pass's output as a view of the original, through the view it read.
void compose(DecodedView& view, Pass&& pass) {
  view.text = std::move(pass.text);
  view.passes.push_back(std::move(pass.changes));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A closing quote at s[i] followed, on the next line, by the opening quote
// of the literal that continues it; where that opening quote stands, or 0.
size_t continued_at(std::string_view s, size_t i) {
  char q = s[i];
  if (i == 0 || is_blank(s[i - 1]) || s[i - 1] == q || s[i - 1] == '(' || s[i - 1] == '=')
    return 0;
  size_t j = i + 1;
  while (j < s.size() && is_blank(s[j])) ++j;
  if (j < s.size() && (s[j] == '+' || s[j] == '.' || s[j] == '&' || s[j] == '\\')) {
    ++j;
    if (j < s.size() && s[j] == '.') ++j;
  }
  while (j < s.size() && is_blank(s[j])) ++j;
  if (j < s.size() && s[j] == '\r') ++j;
  if (j >= s.size() || s[j] != '\n') return 0;
  ++j;
  while (j < s.size() && is_blank(s[j])) ++j;
  if (j < s.size() && (s[j] == '+' || s[j] == '.' || s[j] == '&')) {
    ++j;
    while (j < s.size() && is_blank(s[j])) ++j;
  }
  if (j + 1 >= s.size() || s[j] != q || s[j + 1] == q || is_blank(s[j + 1])) return 0;
  return j;
}

}  // namespace

std::optional<DecodedView> decoded_view(std::string_view text) {
  if (text.size() >= UINT32_MAX) return std::nullopt;
  DecodedView view;
  bool any = false;
  auto run = [&](bool (*holds)(std::string_view), int rounds, Pass (*pass)(std::string_view)) {
    for (int r = 0; r < rounds; ++r) {
      std::string_view current = any ? std::string_view(view.text) : text;
      if (!holds(current)) return;
      Pass p = pass(current);
      if (!p.changed) return;
      compose(view, std::move(p));
      any = true;
    }
  };
  run([](std::string_view s) { return s.find('\\') != std::string_view::npos; }, 3, json_escapes);
  run([](std::string_view s) { return s.find('&') != std::string_view::npos; }, 2, html_entities);
  run([](std::string_view s) { return s.find('%') != std::string_view::npos; }, 2,
      percent_encoding);
  run(has_terminal_code, 1, terminal_codes);
  if (!any) return std::nullopt;
  return view;
}

namespace {

// Whether a literal continues on some line: a look at each line's end
// before anything is built, since most texts have none.
bool has_continued_literal(std::string_view s) {
  for (size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', nl + 1)) {
    size_t i = nl;
    while (i > 0 && (is_blank(s[i - 1]) || s[i - 1] == '\r' || s[i - 1] == '+' || s[i - 1] == '.' ||
                     s[i - 1] == '&' || s[i - 1] == '\\'))
      --i;
    if (i > 1 && (s[i - 1] == '"' || s[i - 1] == '\'') && continued_at(s, i - 1)) return true;
  }
  return false;
}

}  // namespace

std::optional<DecodedView> joined_literals_view(std::string_view text, const DecodedView* of) {
  std::string_view s = of ? std::string_view(of->text) : text;
  if (s.size() >= UINT32_MAX || !has_continued_literal(s)) return std::nullopt;
  Pass p(s, "\"'");
  std::vector<uint32_t> joins;
  for (size_t i = 0; i < s.size();) {
    if ((s[i] == '"' || s[i] == '\'') && i + 1 < s.size()) {
      if (size_t open = continued_at(s, i)) {
        p.drop(i, open + 1);
        joins.push_back(static_cast<uint32_t>(p.text.size()));
        i = open + 1;
        continue;
      }
    }
    p.copy(s[i], i);
    ++i;
  }
  if (!p.changed) return std::nullopt;
  DecodedView view;
  if (of) view.passes = of->passes;
  compose(view, std::move(p));
  view.joins = std::move(joins);
  return view;
}

std::pair<size_t, size_t> DecodedView::original(size_t at, size_t end) const {
  // Back through the passes, last to first: the first byte's start, and the
  // end of the byte the last one came from (its own end in the original).
  uint32_t from = static_cast<uint32_t>(at), last = static_cast<uint32_t>(end - 1);
  uint32_t to = last + 1;
  for (size_t k = passes.size(); k-- > 0;) {
    from = through(passes[k], from).first;
    to = through(passes[k], to - 1).second;
  }
  return {from, to};
}

}  // namespace vorn::credential
