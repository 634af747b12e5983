#include "recall/embed/wordpiece.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>

#include "base/text/utf8.h"

namespace vorn {

// The vocabulary file, embedded by the build (see recall/CMakeLists.txt).
extern const unsigned char wordpiece_vocab_data[];
extern const unsigned long wordpiece_vocab_data_size;

namespace {

// Hashes a candidate piece as if "##" stood in front when `continuation`,
// without building the string.
uint64_t piece_hash(bool continuation, std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  if (continuation) {
    mix('#');
    mix('#');
  }
  for (unsigned char c : bytes) mix(c);
  return h;
}

// The vocabulary as an open-addressing table whose keys are slices of the
// carried text; misses (most of the candidates tried) end at an empty slot.
struct Vocabulary {
  struct Slot {
    uint32_t hash = 0;  // low bits of the hash, to skip most comparisons
    uint32_t id = UINT32_MAX;
  };
  std::vector<Slot> slots;
  size_t mask = 0;
  std::vector<std::string_view> tokens;
  // Longest token in code points, "##" not counted: no longer candidate can match.
  size_t longest = 0;

  std::optional<uint32_t> find(bool continuation, std::string_view bytes) const {
    uint64_t h = piece_hash(continuation, bytes);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.id == UINT32_MAX) return std::nullopt;
      if (slot.hash != static_cast<uint32_t>(h)) continue;
      std::string_view t = tokens[slot.id];
      if (continuation) {
        if (!t.starts_with("##")) continue;
        t.remove_prefix(2);
      }
      if (t == bytes) return slot.id;
    }
  }

  void insert(std::string_view token, uint32_t id) {
    uint64_t h = piece_hash(false, token);
    size_t i = h & mask;
    while (slots[i].id != UINT32_MAX) i = (i + 1) & mask;
    slots[i] = {static_cast<uint32_t>(h), id};
  }
};

const Vocabulary& vocabulary() {
  static const Vocabulary vocab = [] {
    Vocabulary v;
    std::string_view text = wordpiece_vocabulary_text();
    // Sized once: a table grown step by step maps and unmaps memory while the
    // model loads on another thread (each unmapping stops that thread too).
    v.tokens.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      v.tokens.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    size_t capacity = 1024;
    while (capacity < v.tokens.size() * 2) capacity *= 2;
    v.slots.resize(capacity);
    v.mask = capacity - 1;
    // The first line of a duplicated token wins, as it would in a map.
    for (uint32_t id = 0; id < v.tokens.size(); id++) {
      std::string_view token = v.tokens[id];
      if (v.find(false, token)) continue;
      v.insert(token, id);
      std::string_view bare = token.starts_with("##") ? token.substr(2) : token;
      v.longest = std::max(v.longest, char_count(bare));
    }
    return v;
  }();
  return vocab;
}

// Characters removed before anything else: controls, the replacement
// character, soft hyphen, zero-width and direction marks, the byte-order mark.
bool is_dropped(char32_t c) {
  return c == 0 || c == 0xFFFD || (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1F) ||
         (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// The ideograph blocks the published BERT tokenizer splits one by one (kana and
// hangul are not among them).
bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
         (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// A fixed set, not a Unicode category: the ASCII punctuation (symbols such as
// "$" included) and these non-ASCII marks. Other symbols stay inside words.
bool is_punctuation(char32_t c) {
  if (c < 0x80)
    return in(c, 0x21, 0x2F) || in(c, 0x3A, 0x40) || in(c, 0x5B, 0x60) || in(c, 0x7B, 0x7E);
  return c == 0xA1 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB || c == 0xBF ||
         in(c, 0x55A, 0x55F) || c == 0x589 || c == 0x5BE || c == 0x5C0 || c == 0x5C3 ||
         c == 0x5C6 || c == 0x5F3 || c == 0x5F4 || c == 0x60C || c == 0x61B || c == 0x61F ||
         in(c, 0x66A, 0x66D) || c == 0x6D4 || c == 0x964 || c == 0x965 || in(c, 0x2010, 0x2027) ||
         in(c, 0x2030, 0x205E) || in(c, 0x2E00, 0x2E4F) || in(c, 0x3001, 0x3003) ||
         in(c, 0x3008, 0x3011) || in(c, 0x3014, 0x301F) || c == 0x3030 || c == 0x303D ||
         c == 0x30FB || in(c, 0xFE10, 0xFE19) || in(c, 0xFE30, 0xFE52) || in(c, 0xFE54, 0xFE61) ||
         in(c, 0xFF01, 0xFF03) || in(c, 0xFF05, 0xFF0A) || in(c, 0xFF0C, 0xFF0F) || c == 0xFF1A ||
         c == 0xFF1B || c == 0xFF1F || c == 0xFF20 || in(c, 0xFF3B, 0xFF3D) || c == 0xFF3F ||
         c == 0xFF5B || c == 0xFF5D || in(c, 0xFF5F, 0xFF65);
}

bool is_mark(char32_t c) {
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

// One encoding call's working memory, reused across its words.
struct Encoder {
  const Vocabulary& vocab = vocabulary();
  std::vector<uint32_t> out;
  std::u16string word;  // the word being collected (UTF-16, for ICU)
  bool word_ascii = true;
  std::u16string lowered;  // ICU buffers
  std::u16string decomposed;
  std::string piece;            // the piece being collected (UTF-8)
  std::vector<size_t> offsets;  // byte offset of each code point of `piece`, then its size

  void add_char(char32_t c) {
    if (c >= 0x80) word_ascii = false;
    if (c < 0x10000) {
      word.push_back(static_cast<char16_t>(c));
    } else {
      word.push_back(static_cast<char16_t>(U16_LEAD(c)));
      word.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }

  void end_word() {
    if (word.empty()) return;
    if (word_ascii) {
      // Lower-casing, decomposition and mark removal leave ASCII as it is
      // apart from the letters' case.
      for (char16_t u : word) {
        char32_t c = u;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        piece_char(c);
      }
    } else {
      normalize_word();
    }
    end_piece();
    word.clear();
    word_ascii = true;
  }

  // Full lower-casing (root locale, so a final capital sigma becomes final
  // sigma), canonical decomposition, marks removed, then punctuation split.
  void normalize_word() {
    UErrorCode err = U_ZERO_ERROR;
    lowered.resize(word.size() * 3 + 8);
    int32_t n = u_strToLower(
        reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
        reinterpret_cast<const UChar*>(word.data()), static_cast<int32_t>(word.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      err = U_ZERO_ERROR;
      lowered.resize(n);
      n = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), n,
                       reinterpret_cast<const UChar*>(word.data()),
                       static_cast<int32_t>(word.size()), "", &err);
    }
    if (U_FAILURE(err)) n = 0;
    lowered.resize(n);

    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    if (U_FAILURE(err)) return;
    decomposed.resize(lowered.size() * 4 + 8);
    int32_t m = unorm2_normalize(
        nfd, reinterpret_cast<const UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
        reinterpret_cast<UChar*>(decomposed.data()), static_cast<int32_t>(decomposed.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      err = U_ZERO_ERROR;
      decomposed.resize(m);
      m = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(lowered.data()),
                           static_cast<int32_t>(lowered.size()),
                           reinterpret_cast<UChar*>(decomposed.data()), m, &err);
    }
    if (U_FAILURE(err)) m = 0;

    int32_t i = 0;
    while (i < m) {
      UChar32 c;
      U16_NEXT(decomposed.data(), i, m, c);
      if (is_mark(static_cast<char32_t>(c))) continue;
      piece_char(static_cast<char32_t>(c));
    }
  }

  void piece_char(char32_t c) {
    if (is_punctuation(c)) {
      end_piece();
      utf8_append(piece, c);
      offsets.push_back(0);
      end_piece();
      return;
    }
    offsets.push_back(piece.size());
    utf8_append(piece, c);
  }

  // Greedy longest match from the left; a piece with any position that
  // matches nothing is one [UNK] as a whole.
  void end_piece() {
    if (piece.empty()) return;
    size_t n = offsets.size();
    offsets.push_back(piece.size());
    if (n > WORDPIECE_MAX_PIECE_CHARS) {
      out.push_back(WORDPIECE_UNK);
    } else {
      size_t first = out.size();
      size_t start = 0;
      while (start < n) {
        size_t end = std::min(n, start + vocab.longest);
        bool found = false;
        for (; end > start; end--) {
          std::string_view bytes(piece.data() + offsets[start], offsets[end] - offsets[start]);
          if (std::optional<uint32_t> id = vocab.find(start > 0, bytes)) {
            out.push_back(*id);
            found = true;
            break;
          }
        }
        if (!found) {
          out.resize(first);
          out.push_back(WORDPIECE_UNK);
          break;
        }
        start = end;
      }
    }
    piece.clear();
    offsets.clear();
  }
};

}  // namespace

std::string_view wordpiece_vocabulary_text() {
  return std::string_view(reinterpret_cast<const char*>(wordpiece_vocab_data),
                          wordpiece_vocab_data_size);
}

std::optional<uint32_t> wordpiece_id(std::string_view token) {
  return vocabulary().find(false, token);
}

std::optional<std::string_view> wordpiece_token(uint32_t id) {
  const Vocabulary& v = vocabulary();
  if (id >= v.tokens.size()) return std::nullopt;
  return v.tokens[id];
}

std::vector<uint32_t> wordpiece_encode(std::string_view text, size_t max_ids) {
  Encoder e;
  size_t i = 0;
  // Ids once appended change only within their own piece, and pieces end at
  // word ends at the latest, so a word boundary past the limit is a safe stop.
  while (i < text.size() && e.out.size() < max_ids) {
    char32_t c = utf8_next(text, i);
    if (is_unicode_space(c)) {
      e.end_word();
    } else if (is_dropped(c)) {
      continue;
    } else if (is_cjk_ideograph(c)) {
      e.end_word();
      e.add_char(c);
      e.end_word();
    } else {
      e.add_char(c);
    }
  }
  e.end_word();
  if (e.out.size() > max_ids) e.out.resize(max_ids);
  return std::move(e.out);
}

}  // namespace vorn
