#include "base/text/utf8.h"

namespace vorn {

char32_t utf8_next(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    i++;
    return c;
  }
  int len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    i++;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    i++;
    return 0xFFFD;
  }
  for (int k = 1; k < len; k++) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      i++;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i++;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t before = i;
    char32_t c = utf8_next(s, i);
    // A genuine U+FFFD is three bytes; a replacement for a bad byte consumed one.
    if (c == 0xFFFD && i - before == 1) return false;
  }
  return true;
}

std::string sanitize_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0;
  while (i < s.size()) {
    size_t before = i;
    char32_t c = utf8_next(s, i);
    if (c == 0xFFFD && i - before == 1) {
      utf8_append(out, 0xFFFD);
    } else {
      out.append(s.substr(before, i - before));
    }
  }
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    utf8_next(s, i);
    n++;
  }
  return n;
}

size_t byte_offset_of_char(std::string_view s, size_t n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    utf8_next(s, i);
    n--;
  }
  return i;
}

std::string_view first_chars(std::string_view s, size_t n) {
  return s.substr(0, byte_offset_of_char(s, n));
}

std::string_view first_chars_whole_words(std::string_view s, size_t n) {
  size_t end = byte_offset_of_char(s, n);
  if (end >= s.size()) return s;
  size_t after = end;
  if (is_unicode_space(utf8_next(s, after))) return s.substr(0, end);
  // Where the last run of white space before the cut starts and ends.
  size_t space_from = std::string_view::npos, space_to = 0;
  for (size_t i = 0; i < end;) {
    size_t at = i;
    if (is_unicode_space(utf8_next(s, i))) {
      if (space_to != at) space_from = at;
      space_to = i;
    }
  }
  if (space_to == end) return s.substr(0, end);
  if (space_from == std::string_view::npos || space_from == 0) return s.substr(0, end);
  return s.substr(0, space_from);
}

std::string_view last_chars(std::string_view s, size_t n) {
  size_t total = char_count(s);
  if (n >= total) return s;
  return s.substr(byte_offset_of_char(s, total - n));
}

std::string_view trim_unicode_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t before = i;
    char32_t c = utf8_next(s, i);
    if (!is_unicode_space(c)) return s.substr(before);
  }
  return {};
}

std::string_view trim_unicode_end(std::string_view s) {
  // Walk back one character at a time: from the nearest byte that is not a
  // continuation byte, which no earlier byte can swallow when decoding
  // forward, so the characters seen are the ones a forward walk would see.
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      start--;
    size_t i = start;
    char32_t c = utf8_next(s, i);
    if (i != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s) {
  return trim_unicode_end(trim_unicode_start(s));
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    size_t before = i;
    char32_t c = utf8_next(s, i);
    if (is_unicode_space(c)) {
      if (start != std::string_view::npos) {
        words.push_back(s.substr(start, before - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = before;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

size_t count_words(std::string_view s, size_t at_most) {
  size_t n = 0;
  bool in_word = false;
  size_t i = 0;
  while (i < s.size() && n < at_most) {
    bool space = is_unicode_space(utf8_next(s, i));
    if (!space && !in_word) n++;
    in_word = !space;
  }
  return n;
}

std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view w : split_words(s)) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

std::string clip_chars(std::string_view s, size_t n) {
  if (char_count(s) <= n) return std::string(s);
  if (n == 0) return std::string();
  std::string out(first_chars(s, n - 1));
  out += "\u2026";
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace vorn
