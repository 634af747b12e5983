#include "commands/router/args_text.h"

#include <cstring>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

namespace vorn::commands {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at s[i] (a byte from 0x80 up),
// 0 when it is not one: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_sequence(const unsigned char* s, size_t i, size_t n) {
  unsigned char c = s[i];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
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
    return 0;
  }
  if (n - i < len) return 0;
  if (s[i + 1] < lo || s[i + 1] > hi) return 0;
  for (size_t k = 2; k < len; k++)
    if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
  return len;
}

size_t utf8_length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

void put_utf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A stretch of the text.
struct Span {
  size_t begin = 0;
  size_t size = 0;
};

struct Member {
  Span key;
  bool is_string = false;
  Span string;  // a string value, unescaped in place
  json value;   // any other value
};

// Reads an object member by member. Writing, it unescapes each string over
// its own escaped form (never longer), so nothing beyond the text is needed;
// checking, it writes nothing.
template <bool kWrite>
class ObjectReader {
 public:
  using Char = std::conditional_t<kWrite, char, const char>;
  ObjectReader(Char* text, size_t size) : s_(text), n_(size) {}

  // Whether the text starts (after a byte-order mark and white space) with "{".
  bool at_object() {
    if (n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    skip_space();
    return pos_ < n_ && s_[pos_] == '{';
  }

  // The members in text order; none when the text is not exactly one object.
  std::optional<std::vector<Member>> members() {
    std::vector<Member> out;
    pos_++;  // "{"
    skip_space();
    if (pos_ < n_ && s_[pos_] == '}') {
      pos_++;
    } else {
      while (true) {
        Member m;
        std::optional<Span> key = string();
        if (!key) return std::nullopt;
        m.key = *key;
        skip_space();
        if (pos_ >= n_ || s_[pos_] != ':') return std::nullopt;
        pos_++;
        skip_space();
        if (pos_ >= n_) return std::nullopt;
        if (s_[pos_] == '"') {
          std::optional<Span> value = string();
          if (!value) return std::nullopt;
          m.is_string = true;
          m.string = *value;
        } else {
          std::optional<json> value = other_value();
          if (!value) return std::nullopt;
          m.value = std::move(*value);
        }
        out.push_back(std::move(m));
        skip_space();
        if (pos_ >= n_) return std::nullopt;
        if (s_[pos_] == '}') {
          pos_++;
          break;
        }
        if (s_[pos_] != ',') return std::nullopt;
        pos_++;
        skip_space();
      }
    }
    skip_space();
    if (pos_ != n_) return std::nullopt;
    return out;
  }

 private:
  void skip_space() {
    while (pos_ < n_ && is_space(s_[pos_])) pos_++;
  }

  std::optional<uint32_t> hex4(size_t at) {
    if (at > n_ || n_ - at < 4) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++) {
      int d = hex_digit(s_[at + k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  }

  // The string at pos_ (its opening quote), unescaped into the start of its
  // own stretch of text; pos_ moves past the closing quote.
  std::optional<Span> string() {
    if (pos_ >= n_ || s_[pos_] != '"') return std::nullopt;
    const auto* u = reinterpret_cast<const unsigned char*>(s_);
    const size_t start = pos_ + 1;
    size_t r = start, w = start;
    while (true) {
      if (r >= n_) return std::nullopt;
      unsigned char c = u[r];
      if (c == '"') break;
      if (c < 0x20) return std::nullopt;
      if (c < 0x80 && c != '\\') {
        if constexpr (kWrite) s_[w] = static_cast<char>(c);
        w++;
        r++;
        continue;
      }
      if (c >= 0x80) {
        size_t len = utf8_sequence(u, r, n_);
        if (!len) return std::nullopt;
        if constexpr (kWrite)
          if (w != r) std::memmove(s_ + w, s_ + r, len);
        w += len;
        r += len;
        continue;
      }
      if (r + 1 >= n_) return std::nullopt;
      uint32_t cp;
      size_t used = 2;
      switch (s_[r + 1]) {
        case '"': cp = '"'; break;
        case '\\': cp = '\\'; break;
        case '/': cp = '/'; break;
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u': {
          std::optional<uint32_t> v = hex4(r + 2);
          if (!v) return std::nullopt;
          cp = *v;
          used = 6;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;  // a second half alone
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A first half must be followed by the escape of a second half.
            if (r + 7 >= n_ || s_[r + 6] != '\\' || s_[r + 7] != 'u') return std::nullopt;
            std::optional<uint32_t> low = hex4(r + 8);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            used = 12;
          }
          break;
        }
        default: return std::nullopt;
      }
      // What an escape stands for is never longer than the escape.
      if constexpr (kWrite) put_utf8(s_ + w, cp);
      w += utf8_length(cp);
      r += used;
    }
    pos_ = r + 1;
    return Span{start, w - start};
  }

  // Any value but a string: its extent found here, read by the JSON reader.
  // The reader skips a byte-order mark at the start of what it reads, which
  // is the start of the text only: here a value must start as one.
  std::optional<json> other_value() {
    size_t begin = pos_;
    if (std::string_view("{[-0123456789tfn").find(s_[pos_]) == std::string_view::npos) return std::nullopt;
    if (s_[pos_] == '{' || s_[pos_] == '[') {
      int depth = 0;
      bool in_string = false;
      for (; pos_ < n_; pos_++) {
        char c = s_[pos_];
        if (in_string) {
          if (c == '\\')
            pos_++;
          else if (c == '"')
            in_string = false;
        } else if (c == '"') {
          in_string = true;
        } else if (c == '{' || c == '[') {
          // The object around the value is one level already.
          if (++depth + 1 > kMaxJsonDepth) return std::nullopt;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          pos_++;
          break;
        }
      }
      if (depth != 0) return std::nullopt;
    } else {
      while (pos_ < n_ && !is_space(s_[pos_]) && s_[pos_] != ',' && s_[pos_] != '}') pos_++;
    }
    if (pos_ == begin) return std::nullopt;
    return parse_json(std::string_view(s_ + begin, pos_ - begin));
  }

  Char* s_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

json read_args_text(std::string text) {
  ObjectReader<true> reader(text.data(), text.size());
  if (!reader.at_object()) return json();
  std::optional<std::vector<Member>> members = reader.members();
  if (!members) return json();

  // Of a key given twice the last value counts.
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < members->size(); i++) {
    const Span& k = (*members)[i].key;
    last[std::string(text.data() + k.begin, k.size)] = i;
  }
  // The longest string takes over the text; every other value is copied out first.
  const Member* longest = nullptr;
  const std::string* longest_key = nullptr;
  for (const auto& [key, i] : last) {
    const Member& m = (*members)[i];
    if (m.is_string && (!longest || m.string.size > longest->string.size)) {
      longest = &m;
      longest_key = &key;
    }
  }
  json out = json::object();
  for (auto& [key, i] : last) {
    Member& m = (*members)[i];
    if (&m == longest) continue;
    if (m.is_string)
      out[key] = std::string(text.data() + m.string.begin, m.string.size);
    else
      out[key] = std::move(m.value);
  }
  if (longest) {
    std::memmove(text.data(), text.data() + longest->string.begin, longest->string.size);
    text.resize(longest->string.size);
    out[*longest_key] = std::move(text);
  }
  return out;
}

bool is_json_text(std::string_view text) {
  ObjectReader<false> reader(text.data(), text.size());
  if (!reader.at_object()) return is_json(text);
  return reader.members().has_value();
}

}  // namespace vorn::commands
