#include "recall/detect/pattern_facts.h"

#include <cstdint>

namespace vorn::credential {

namespace {

using Bytes = std::bitset<128>;

// What one part of a pattern may match. Bytes outside ASCII are taken as
// possible everywhere and not tracked; where the pattern names a character
// outside ASCII, every ASCII letter is taken as possible too (case folding
// joins some of them with ASCII letters).
struct Part {
  Bytes first;          // bytes its match may start with
  Bytes later;          // bytes its match may hold after its first
  Bytes needed;         // bytes every match of it holds
  bool consumes = false;  // some match of it is not empty
  bool nullable = true;   // some match of it is empty
  bool word = false;      // every match of it holds one of the words
  bool line_start = false;  // every match of it starts where "^" holds
};

Bytes letters() {
  Bytes b;
  for (int c = 'a'; c <= 'z'; ++c) b.set(static_cast<size_t>(c)).set(static_cast<size_t>(c - 'a' + 'A'));
  return b;
}

Bytes all_ascii() { return Bytes().set(); }

bool is_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Adds c and, for a letter, its other case.
void add_folded(Bytes& b, uint32_t c) {
  if (c >= 128) {
    b |= letters();
    return;
  }
  b.set(c);
  if (c >= 'a' && c <= 'z') b.set(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') b.set(c - 'A' + 'a');
}

Part consuming(Bytes set) {
  Part p;
  p.first = set;
  p.consumes = true;
  p.nullable = false;
  return p;
}

// One after the other.
Part then(const Part& a, const Part& b) {
  Part p;
  p.first = a.first;
  if (a.nullable) p.first |= b.first;
  p.later = a.later | b.later;
  if (a.consumes) p.later |= b.first;
  p.needed = a.needed | b.needed;
  p.consumes = a.consumes || b.consumes;
  p.nullable = a.nullable && b.nullable;
  p.word = a.word || b.word;
  p.line_start = a.line_start || (!a.consumes && b.line_start);
  return p;
}

// Either.
Part either(const Part& a, const Part& b) {
  Part p;
  p.first = a.first | b.first;
  p.later = a.later | b.later;
  p.needed = a.needed & b.needed;
  p.consumes = a.consumes || b.consumes;
  p.nullable = a.nullable || b.nullable;
  p.word = a.word && b.word;
  p.line_start = a.line_start && b.line_start;
  return p;
}

Part repeated(const Part& a, uint32_t min, bool more_than_once) {
  Part p = a;
  if (more_than_once) p.later |= a.first;
  if (min == 0) {
    p.nullable = true;
    p.needed.reset();
    p.word = false;
    p.line_start = false;
  }
  return p;
}

class Reader {
 public:
  Reader(std::string_view pattern, std::span<const std::string> words) : p_(pattern), words_(words) {}

  bool read(Part& out) {
    bool fold = false;
    out = alternation(fold);
    return ok_ && i_ == p_.size();
  }

 private:
  bool at_end() const { return i_ >= p_.size(); }
  char peek() const { return at_end() ? '\0' : p_[i_]; }

  Part fail() {
    ok_ = false;
    i_ = p_.size();
    return Part{};
  }

  // `fold`: whether "i" is on; a flag group in a branch sets it for the
  // rest of the enclosing group, the branches after included.
  Part alternation(bool& fold) {
    Part out = concat(fold);
    while (ok_ && peek() == '|') {
      ++i_;
      out = either(out, concat(fold));
    }
    return out;
  }

  // A run of literal characters not repeated is one string: a word in it
  // is held by every match.
  bool run_holds_word(const std::string& run) const {
    for (const std::string& w : words_)
      if (!w.empty() && run.find(w) != std::string::npos) return true;
    return false;
  }

  Part concat(bool& fold) {
    Part out;
    std::string run;
    while (ok_ && !at_end() && peek() != '|' && peek() != ')') {
      int literal = -1;  // an ASCII character taken as itself (lower case)
      Part a = atom(fold, literal);
      if (!ok_) break;
      uint32_t min = 1;
      bool more = false, quantified = false;
      if (!quantifier(min, more, quantified)) return fail();
      if (quantified) a = repeated(a, min, more);
      if (literal >= 0 && !quantified) {
        run += static_cast<char>(literal);
        if (run_holds_word(run)) a.word = true;
      } else if (a.consumes || literal >= 0) {
        run.clear();
      } else if (!quantified && a.first.none() && a.later.none() && !a.consumes) {
        // A flag group or an empty group ends no run, but an assertion does:
        // it is read as ending it all the same (conservative).
        run.clear();
      }
      out = then(out, a);
    }
    return out;
  }

  bool digits(uint32_t& n) {
    size_t from = i_;
    n = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      n = n * 10 + static_cast<uint32_t>(peek() - '0');
      if (n > 100000) return false;
      ++i_;
    }
    return i_ > from;
  }

  // After an atom: * + ? {n} {n,} {n,m}, then a "?" for the lazy form.
  bool quantifier(uint32_t& min, bool& more, bool& quantified) {
    quantified = true;
    char c = peek();
    if (c == '*') {
      min = 0, more = true, ++i_;
    } else if (c == '+') {
      min = 1, more = true, ++i_;
    } else if (c == '?') {
      min = 0, more = false, ++i_;
    } else if (c == '{') {
      ++i_;
      uint32_t lo = 0, hi = 0;
      if (!digits(lo)) return false;
      bool unbounded = false;
      hi = lo;
      if (peek() == ',') {
        ++i_;
        if (peek() == '}') unbounded = true;
        else if (!digits(hi)) return false;
      }
      if (peek() != '}') return false;
      ++i_;
      min = lo;
      more = unbounded || hi > 1;
    } else {
      quantified = false;
      return true;
    }
    if (peek() == '?') ++i_;
    if (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{') return false;
    return true;
  }

  // One character of the pattern outside ASCII, as UTF-8.
  bool skip_wide() {
    unsigned char lead = static_cast<unsigned char>(peek());
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0 || i_ + n > p_.size()) return false;
    i_ += n;
    return true;
  }

  bool hex(uint32_t& c) {
    c = 0;
    if (peek() == '{') {
      ++i_;
      size_t from = i_;
      while (!at_end() && peek() != '}') {
        if (!hex_digit(peek(), c)) return false;
        ++i_;
      }
      if (at_end() || i_ == from) return false;
      ++i_;
      return true;
    }
    for (int k = 0; k < 2; ++k) {
      if (at_end() || !hex_digit(peek(), c)) return false;
      ++i_;
    }
    return true;
  }

  static bool hex_digit(char h, uint32_t& c) {
    int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (v < 0 || c > 0x10FFFF) return false;
    c = c * 16 + static_cast<uint32_t>(v);
    return true;
  }

  // After a backslash: one character (c set, class empty) or a class of
  // them (class set, c = -1). False for escapes not read here.
  bool escape(int64_t& c, Bytes& set, bool& assertion) {
    assertion = false;
    c = -1;
    set.reset();
    if (at_end()) return false;
    char e = p_[i_++];
    switch (e) {
      case 'd':
        for (int k = '0'; k <= '9'; ++k) set.set(static_cast<size_t>(k));
        return true;
      case 'w':
        set = letters();
        for (int k = '0'; k <= '9'; ++k) set.set(static_cast<size_t>(k));
        set.set('_');
        return true;
      case 's':
        for (char k : std::string_view("\t\n\v\f\r ")) set.set(static_cast<size_t>(k));
        return true;
      case 'b': case 'B': case 'A': case 'z':
        assertion = true;
        return true;
      case 'n': c = '\n'; return true;
      case 't': c = '\t'; return true;
      case 'r': c = '\r'; return true;
      case 'f': c = '\f'; return true;
      case 'v': c = '\v'; return true;
      case 'a': c = '\a'; return true;
      case 'x': {
        uint32_t v = 0;
        if (!hex(v)) return false;
        c = v;
        return true;
      }
      default:
        if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9') ||
            static_cast<unsigned char>(e) >= 0x80)
          return false;
        c = static_cast<unsigned char>(e);
        return true;
    }
  }

  // [...]: the bytes it may match.
  Part char_class() {
    bool negated = peek() == '^';
    if (negated) ++i_;
    Bytes listed, exact;
    bool wide = false, first = true;
    auto one = [&](int64_t& c, Bytes& set) {
      set.reset();
      c = -1;
      if (at_end()) return false;
      char ch = peek();
      if (ch == '[') return false;  // [:alpha:] and the like are not read here
      if (ch == '\\') {
        ++i_;
        bool assertion = false;
        return escape(c, set, assertion) && !assertion;
      }
      if (static_cast<unsigned char>(ch) >= 0x80) {
        c = 0x80;
        return skip_wide();
      }
      c = static_cast<unsigned char>(ch);
      ++i_;
      return true;
    };
    while (true) {
      if (at_end()) return fail();
      if (peek() == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      int64_t lo = -1;
      Bytes set;
      if (!one(lo, set)) return fail();
      if (lo < 0) {
        listed |= set;
        exact |= set;
        continue;
      }
      int64_t hi = lo;
      if (peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;
        Bytes none;
        if (!one(hi, none) || hi < 0) return fail();
        if (hi < lo && !(lo == 0x80 && hi == 0x80)) return fail();
      }
      if (hi >= 128 || lo >= 128) wide = true;
      for (int64_t k = lo; k <= hi && k < 128; ++k) {
        add_folded(listed, static_cast<uint32_t>(k));
        exact.set(static_cast<size_t>(k));
      }
    }
    if (wide) listed |= letters();
    return consuming(negated ? all_ascii() & ~exact : listed);
  }

  // (?flags) and (?flags:...): whether "i" is on afterwards.
  bool flags(bool& fold) {
    bool on = true;
    while (!at_end() && peek() != ')' && peek() != ':') {
      char f = p_[i_++];
      if (f == '-') on = false;
      else if (f == 'i') fold = on;
      else if (f != 'm' && f != 's' && f != 'U') return false;
    }
    return !at_end();
  }

  Part atom(bool& fold, int& literal) {
    literal = -1;
    char c = p_[i_++];
    switch (c) {
      case '(': {
        bool inner_fold = fold;
        if (peek() == '?') {
          ++i_;
          if (peek() == 'P' && i_ + 1 < p_.size() && p_[i_ + 1] == '<') {
            size_t close = p_.find('>', i_);
            if (close == std::string_view::npos) return fail();
            i_ = close + 1;
          } else {
            if (!flags(inner_fold)) return fail();
            if (peek() == ')') {
              // Flags for the rest of the enclosing group.
              ++i_;
              fold = inner_fold;
              return Part{};
            }
            ++i_;  // ':'
          }
        }
        Part inside = alternation(inner_fold);
        if (!ok_ || peek() != ')') return fail();
        ++i_;
        return inside;
      }
      case '[':
        return char_class();
      case '.':
        return consuming(all_ascii());
      case '^': {
        Part p;
        p.line_start = true;
        return p;
      }
      case '$':
        return Part{};
      case '\\': {
        int64_t ch = -1;
        Bytes set;
        bool assertion = false;
        if (!escape(ch, set, assertion)) return fail();
        if (assertion) return Part{};
        if (ch < 0) return consuming(set);
        return literal_part(static_cast<uint32_t>(ch), fold, literal);
      }
      case '*': case '+': case '?': case '{': case ')': case '|':
        return fail();
      default:
        if (static_cast<unsigned char>(c) >= 0x80) {
          --i_;
          if (!skip_wide()) return fail();
          return consuming(letters());
        }
        return literal_part(static_cast<unsigned char>(c), fold, literal);
    }
  }

  static Part literal_part(uint32_t c, bool fold, int& literal) {
    Bytes b;
    add_folded(b, c);
    Part p = consuming(b);
    if (c < 128) {
      literal = (c >= 'A' && c <= 'Z') ? static_cast<int>(c - 'A' + 'a') : static_cast<int>(c);
      // Folded, a letter may stand as its other case or a character
      // outside ASCII: only other bytes are sure to stand as themselves.
      if (!(fold && is_letter(c))) p.needed.set(c);
    }
    return p;
  }

  std::string_view p_;
  std::span<const std::string> words_;
  size_t i_ = 0;
  bool ok_ = true;
};

}  // namespace

PatternFacts pattern_facts(std::string_view pattern, std::span<const std::string> words) {
  Part whole;
  if (!Reader(pattern, words).read(whole)) return PatternFacts{};
  PatternFacts out;
  out.known = true;
  out.later = whole.later;
  for (size_t c = 0; c < 128; ++c)
    if (whole.needed.test(c)) out.needed += static_cast<char>(c);
  out.at_line_start = whole.line_start;
  out.holds_word = whole.word;
  return out;
}

}  // namespace vorn::credential
