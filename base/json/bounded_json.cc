/*
 * Reads one JSON value from a stream of byte pieces into a copy whose size is bounded. The Reader
 * pulls pieces through the `more` callback (fill, peek, get) and parses by recursive descent:
 * value dispatches to object, array, text and number, and these call value again for members and
 * elements. All of them share three pieces of state: the text byte budget remaining_, the count
 * kept_values_, and the flag cut_, which is set whenever anything is dropped. A value that is not
 * kept passes keep=false to everything inside it, so its bytes are read over but not stored. Any
 * false return travels straight up, and run then gives an empty value.
 */
#include "base/json/bounded_json.h"

#include <algorithm>
#include <string>

#include "base/text/utf8.h"

namespace vorn {

namespace {

// Bytes of a number token kept for parsing; longer tokens are still read to their end, but only
// this many bytes are held.
constexpr size_t kLongestNumber = 4096;

// Drops the end of a text cut inside a character (a lead byte whose
// continuation bytes were not kept).
void cut_back_to_character(std::string& s) {
  size_t n = s.size();
  // Walks back over at most three continuation bytes to the nearest lead byte. If fewer bytes
  // follow that lead byte than its sequence needs, the lead byte and its tail are dropped.
  // Example: "a\xC3" gives back=1 and len=2, so the text is resized to "a".
  for (size_t back = 1; back <= 4 && back <= n; back++) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 1;
    if (back < len) s.resize(n - back);
    return;
  }
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  Reader(const std::function<std::string_view()>& more, size_t keep_bytes)
      : more_(more), remaining_(keep_bytes) {}

  // Skips surrounding whitespace and refuses anything after the one value, so "[1]]" and "1x" give
  // no value.
  BoundedJson run() {
    BoundedJson out;
    json v;
    bool kept = false;
    skip_space();
    if (!value(v, true, 0, kept)) return out;
    skip_space();
    // peek gives -1 only once `more` has handed over an empty piece.
    if (peek() >= 0) return out;  // more than one value
    out.value = std::move(v);
    out.cut = cut_;
    return out;
  }

 private:
  // ---- input, a piece at a time
  bool fill() {
    // After the first empty piece, `more` is never called again.
    if (ended_) return false;
    piece_ = more_();
    pos_ = 0;
    if (piece_.empty()) ended_ = true;
    return !ended_;
  }
  int peek() {
    // After a successful fill, pos_ is 0 and the piece is non-empty, so the index below is in
    // range.
    if (pos_ >= piece_.size() && !fill()) return -1;
    return static_cast<unsigned char>(piece_[pos_]);
  }
  int get() {
    int c = peek();
    if (c >= 0) pos_++;
    return c;
  }
  void skip_space() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) pos_++;
  }
  bool word(std::string_view w) {
    for (char c : w)
      if (get() != static_cast<unsigned char>(c)) return false;
    return true;
  }

  // ---- values
  // Reads one value; into `v` when `keep` and the budget of values allows
  // (then `kept`). False when the bytes are not JSON.
  bool value(json& v, bool keep, int depth, bool& kept) {
    // Every value counts against kMaxKeptValues, containers included. Past the limit, this value
    // and all later ones are read but not stored.
    if (keep && kept_values_ >= kMaxKeptValues) {
      keep = false;
      cut_ = true;
    }
    if (keep) kept_values_++;
    kept = keep;
    switch (peek()) {
      case '{':
        pos_++;
        return object(v, keep, depth + 1);
      case '[':
        pos_++;
        return array(v, keep, depth + 1);
      case '"': {
        pos_++;
        // An unkept text is passed over without storing its bytes and without checking its UTF-8.
        if (!keep) return text(nullptr, 0);
        std::string s;
        // A text past the budget still keeps kSmallTextBytes. Example: with remaining_=1001 and a
        // 40000-byte text, 1001 bytes are taken, then trimmed back to 1000 at a character
        // boundary.
        size_t limit = std::max(remaining_, kSmallTextBytes);
        if (!text(&s, limit)) return false;
        // Clamped, because a text kept under the kSmallTextBytes floor can be longer than what
        // remains.
        remaining_ -= std::min(remaining_, s.size());
        v = std::move(s);
        return true;
      }
      case 't':
        if (!word("true")) return false;
        if (keep) v = true;
        return true;
      case 'f':
        if (!word("false")) return false;
        if (keep) v = false;
        return true;
      case 'n':
        if (!word("null")) return false;
        if (keep) v = nullptr;
        return true;
      default:
        return number(v, keep);
    }
  }

  bool object(json& v, bool keep, int depth) {
    // The outermost container arrives with depth 1, so kMaxJsonDepth levels of nesting read and
    // one more is refused.
    if (depth > kMaxJsonDepth) return false;
    if (keep) v = json::object();
    skip_space();
    if (peek() == '}') {
      pos_++;
      return true;
    }
    while (true) {
      skip_space();
      if (get() != '"') return false;
      std::string key;
      // Keys are held to kSmallTextBytes and are not charged against remaining_.
      if (!text(keep ? &key : nullptr, kSmallTextBytes)) return false;
      skip_space();
      if (get() != ':') return false;
      skip_space();
      json member;
      bool kept = false;
      if (!value(member, keep, depth, kept)) return false;
      // A key given twice keeps its last value.
      if (kept) v[key] = std::move(member);
      skip_space();
      int c = get();
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  bool array(json& v, bool keep, int depth) {
    if (depth > kMaxJsonDepth) return false;
    if (keep) v = json::array();
    skip_space();
    if (peek() == ']') {
      pos_++;
      return true;
    }
    while (true) {
      skip_space();
      json element;
      bool kept = false;
      if (!value(element, keep, depth, kept)) return false;
      if (kept) v.push_back(std::move(element));
      skip_space();
      int c = get();
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool number(json& v, bool keep) {
    std::string token;
    bool too_long = false;
    // Collects every character that can appear in a number and leaves the grammar to json::parse,
    // so "+1" and "1.2.3" fail there.
    for (int c = peek();
         (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
         c = peek()) {
      pos_++;
      if (token.size() < kLongestNumber)
        token.push_back(static_cast<char>(c));
      else
        too_long = true;
    }
    if (token.empty()) return false;
    if (too_long) {
      // Valid or not, no reader has a use for it: left out.
      cut_ = true;
      // The value becomes null, so the member or element is still present.
      if (keep) v = nullptr;
      return true;
    }
    json n = json::parse(token, nullptr, /*allow_exceptions=*/false);
    if (n.is_discarded() || !n.is_number()) return false;
    if (keep) v = std::move(n);
    return true;
  }

  // The rest of a text after its opening quote: up to `limit` bytes of it
  // into `out` (none: only read over it). False when it is not a JSON text.
  bool text(std::string* out, size_t limit) {
    // With no output, `full` is true from the start, and put and put_code store nothing.
    bool full = out == nullptr;  // nothing more is kept
    int high = -1;               // a high surrogate waiting for its low half
    auto put = [&](std::string_view bytes) {
      if (full) return;
      // A run that would pass the limit is appended only up to the limit. This can split a
      // character, which is trimmed after the closing quote.
      if (out->size() + bytes.size() > limit) {
        out->append(bytes.substr(0, limit - out->size()));
        full = true;
        cut_ = true;
        return;
      }
      out->append(bytes);
    };
    auto put_code = [&](char32_t c) {
      std::string b;
      utf8_append(b, c);
      // A decoded character that does not fit whole is dropped rather than split.
      if (!full && out->size() + b.size() > limit) {
        full = true;
        cut_ = true;
        return;
      }
      put(b);
    };
    auto lone_high = [&] {
      // A high surrogate with no low escape directly after it becomes U+FFFD.
      if (high >= 0) put_code(0xFFFD);
      high = -1;
    };
    while (true) {
      // Input that ends inside a text is not JSON.
      if (pos_ >= piece_.size() && !fill()) return false;
      // A run of plain bytes, taken (or passed over) at once.
      size_t start = pos_;
      // A run stops at a quote, a backslash or a control byte, or at the end of the piece. A UTF-8
      // character split across pieces arrives in two appends.
      while (pos_ < piece_.size()) {
        unsigned char c = static_cast<unsigned char>(piece_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        pos_++;
      }
      if (pos_ > start) {
        lone_high();
        put(piece_.substr(start, pos_ - start));
        continue;
      }
      int c = get();
      if (c == '"') {
        lone_high();
        break;
      }
      // A raw control byte below 0x20 is refused, as in "x\ty".
      if (c != '\\') return false;  // a raw control character
      int e = get();
      if (e != 'u') lone_high();
      switch (e) {
        case '"':
          put("\"");
          break;
        case '\\':
          put("\\");
          break;
        case '/':
          put("/");
          break;
        case 'b':
          put("\b");
          break;
        case 'f':
          put("\f");
          break;
        case 'n':
          put("\n");
          break;
        case 'r':
          put("\r");
          break;
        case 't':
          put("\t");
          break;
        case 'u': {
          int u = 0;
          for (int k = 0; k < 4; k++) {
            int d = hex_value(get());
            if (d < 0) return false;
            u = u * 16 + d;
          }
          if (u >= 0xDC00 && u <= 0xDFFF && high >= 0) {
            put_code(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
            high = -1;
          } else {
            // A second high surrogate turns the first into U+FFFD and waits in its place.
            lone_high();
            if (u >= 0xD800 && u <= 0xDBFF)
              high = u;
            else if (u >= 0xDC00 && u <= 0xDFFF)
              put_code(0xFFFD);
            else
              put_code(static_cast<char32_t>(u));
          }
          break;
        }
        default:
          return false;
      }
    }
    if (out) {
      if (full) cut_back_to_character(*out);
      // Raw bytes that are not UTF-8 are rewritten by sanitize_utf8.
      if (!is_valid_utf8(*out)) *out = sanitize_utf8(*out);
    }
    return true;
  }

  // A reference: the callback has to outlive the Reader, which exists only during the
  // read_bounded_json call.
  const std::function<std::string_view()>& more_;
  std::string_view piece_;
  size_t pos_ = 0;
  bool ended_ = false;
  // Text bytes still to be kept at full length. Keys and texts kept under the kSmallTextBytes
  // floor do not count against this, apart from the clamped subtraction.
  size_t remaining_;
  size_t kept_values_ = 0;
  bool cut_ = false;
};

}  // namespace

BoundedJson read_bounded_json(const std::function<std::string_view()>& more, size_t keep_bytes) {
  return Reader(more, keep_bytes).run();
}

BoundedJson read_bounded_json(std::string_view text, size_t keep_bytes) {
  bool given = false;
  // Hands over the whole text once and then an empty piece, which ends the input. An empty text
  // ends it at the first call.
  std::function<std::string_view()> more = [&]() -> std::string_view {
    if (given) return {};
    given = true;
    return text;
  };
  return read_bounded_json(more, keep_bytes);
}

}  // namespace vorn
