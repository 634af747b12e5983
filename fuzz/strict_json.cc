/*
 * Judges whether text is strict JSON with a recursive descent over a borrowed string_view, keeping
 * one read position that every step advances past what it accepts. document() skips an optional
 * byte-order mark and white space, reads one value, and requires nothing but white space after it.
 * value() dispatches on the first byte to object, array, string, number or literal; containers
 * pass a depth one deeper, so nesting is bounded. Each step returns false at the first byte it
 * rejects and leaves the position there, so one Checker reads one text once.
 */
#include "fuzz/strict_json.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/json/json_util.h"

namespace vorn::fuzz {
namespace {

class Checker {
 public:
  // Borrows the text: it must outlive the Checker, which the two functions below ensure by using a
  // temporary.
  explicit Checker(std::string_view text) : s_(text) {}

  // The document's first value kind ('{', '[', '"', 'n' for numbers, 'l' for
  // literals) when the whole text is one document; 0 when it is not.
  char document() {
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    skip_space();
    if (pos_ >= s_.size()) return 0;
    // Taken before value() moves the position, so the reported kind is the first byte of the
    // value.
    char kind = s_[pos_];
    if (!value(0)) return 0;
    skip_space();
    if (pos_ != s_.size()) return 0;
    if (kind == '{' || kind == '[' || kind == '"') return kind;
    return (kind == '-' || (kind >= '0' && kind <= '9')) ? 'n' : 'l';
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      pos_++;
  }

  bool value(int depth) {
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_];
    if (c == '{') return object(depth + 1);
    if (c == '[') return array(depth + 1);
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    // Matched as a prefix only: "truex" passes here, and document() or the enclosing container
    // then rejects the 'x'.
    for (std::string_view literal : {"true", "false", "null"}) {
      if (s_.substr(pos_).starts_with(literal)) {
        pos_ += literal.size();
        return true;
      }
    }
    return false;
  }

  bool object(int depth) {
    // A top-level object arrives at depth 1, so at most kMaxJsonDepth containers nest.
    if (depth > kMaxJsonDepth) return false;
    pos_++;
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      pos_++;
      return true;
    }
    while (true) {
      skip_space();
      // A key must be a string; checking the quote first keeps string() from skipping some other
      // first byte as if it were one.
      if (pos_ >= s_.size() || s_[pos_] != '"' || !string()) return false;
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != ':') return false;
      pos_++;
      skip_space();
      if (!value(depth)) return false;
      skip_space();
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == '}') {
        pos_++;
        return true;
      }
      if (s_[pos_] != ',') return false;
      pos_++;
    }
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth) return false;
    pos_++;
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      pos_++;
      return true;
    }
    while (true) {
      skip_space();
      if (!value(depth)) return false;
      skip_space();
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == ']') {
        pos_++;
        return true;
      }
      if (s_[pos_] != ',') return false;
      pos_++;
    }
  }

  int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A \u escape's four digits at pos_; -1 when they are not.
  long escape4() {
    // The position never passes the end, so this subtraction cannot wrap.
    if (s_.size() - pos_ < 4) return -1;
    long v = 0;
    for (int k = 0; k < 4; k++) {
      int d = hex(s_[pos_ + k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    pos_ += 4;
    return v;
  }

  bool string() {
    pos_++;  // the opening quote
    while (true) {
      if (pos_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        pos_++;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++pos_ >= s_.size()) return false;
        char e = s_[pos_++];
        if (e == 'u') {
          long cp = escape4();
          if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.size() - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') return false;
            pos_ += 2;
            long low = escape4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        pos_++;
        continue;
      }
      // Well-formed UTF-8 (Unicode's table 3-7).
      size_t len;
      // The bounds for the second byte: E0 needs A0 or more (no overlong forms), ED at most 9F (no
      // surrogates), F0 at least 90, and F4 at most 8F (nothing past U+10FFFF). C0, C1 and F5 and
      // above are refused as lead bytes.
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      } else {
        return false;
      }
      // Ensures every byte read below exists, including the second byte read next.
      if (s_.size() - pos_ < len) return false;
      unsigned char second = static_cast<unsigned char>(s_[pos_ + 1]);
      if (second < lo || second > hi) return false;
      for (size_t k = 2; k < len; k++) {
        unsigned char b = static_cast<unsigned char>(s_[pos_ + k]);
        if (b < 0x80 || b > 0xBF) return false;
      }
      pos_ += len;
    }
  }

  bool digits() {
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') pos_++;
    return pos_ > start;
  }

  bool number() {
    size_t start = pos_;
    if (s_[pos_] == '-') pos_++;
    if (pos_ >= s_.size()) return false;
    // A leading zero ends the integer part: in "01" the number stops after the 0 and the 1 is then
    // rejected by the caller.
    if (s_[pos_] == '0') {
      pos_++;
    } else if (!digits()) {
      return false;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      pos_++;
      if (!digits()) return false;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      pos_++;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
      if (!digits()) return false;
    }
    // A number too large for a double is no number a reader can hold.
    std::string text(s_.substr(start, pos_ - start));
    // Refuses, say, 1e400, which overflows to infinity; underflow to zero still passes.
    return std::isfinite(std::strtod(text.c_str(), nullptr));
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

bool is_strict_json(std::string_view text) { return Checker(text).document() != 0; }

bool is_strict_json_object(std::string_view text) { return Checker(text).document() == '{'; }

}  // namespace vorn::fuzz
