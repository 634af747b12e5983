#include "recall/memory/profile.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/text/apostrophes.h"
#include "base/text/utf8.h"
#include "index/sources.h"
#include "recall/outbound/outbound.h"
#include "recall/text/machine_text.h"
#include "recall/text/word_chars.h"

namespace vorn {

namespace {

constexpr size_t kMaxTypedChars = 2000;
constexpr size_t kMinInstructionChars = 12;
constexpr size_t kMaxInstructionChars = 220;
constexpr size_t kMinKeyChars = 4;
constexpr size_t kOpeningChars = 200;
// Below this many candidates every word may be a cluster key; from it on, a
// word in more than half of them says nothing about which instruction it is.
constexpr size_t kCommonWordFloor = 20;

// Sorted by bytes for binary search.
constexpr std::array<std::string_view, 81> kStopWords = {
    "about", "actually",  "after",  "again",      "against", "also",     "always", "anything",
    "avoid", "because",   "been",   "before",     "being",   "between",  "both",   "could",
    "dont",  "each",      "every",  "everything", "from",    "give",     "good",   "have",
    "here",  "instead",   "into",   "just",       "keep",    "like",     "make",   "maybe",
    "more",  "most",      "much",   "need",       "never",   "okay",     "only",   "onto",
    "over",  "please",    "prefer", "rather",     "really",  "remember", "same",   "should",
    "some",  "something", "stop",   "sure",       "take",    "than",     "that",   "their",
    "them",  "then",      "there",  "these",      "they",    "thing",    "things", "this",
    "those", "through",   "under",  "used",       "using",   "very",     "want",   "well",
    "what",  "when",      "where",  "which",      "while",   "will",     "with",   "would",
    "your",
};
static_assert(std::is_sorted(kStopWords.begin(), kStopWords.end()));

constexpr std::array<std::string_view, 12> kInstructionPrefixes = {
    "always ", "never ", "don't ", "do not ", "make sure ", "prefer ",
    "avoid ",  "stop ",  "keep ",  "use ",    "remember ",  "please use ",
};

constexpr std::array<std::string_view, 12> kInstructionPhrases = {
    " we use ",        " i use ",           " we're using ",  " i prefer ",
    " we prefer ",     " our stack ",       " i'm building ", " we're building ",
    " i am building ", " we are building ", " i work in ",    " the project is ",
};

bool is_stop_word(std::string_view w) {
  return std::binary_search(kStopWords.begin(), kStopWords.end(), w);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Calls fn(line) for each piece between line feeds (the last piece included).
template <typename Fn>
void for_each_line(std::string_view text, Fn fn) {
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    fn(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// A first line such as "<task>" or "<local-command-caveat>": the opening of a
// block a tool or harness injected, not something typed.
bool starts_with_lone_tag(std::string_view text) {
  std::string_view rest = trim_unicode_start(text);
  if (!rest.starts_with('<')) return false;
  std::string_view line = rest.substr(0, rest.find('\n'));
  line = trim_unicode(line);
  size_t close = line.find('>');
  if (close == std::string_view::npos || close < 2) return false;
  if (!is_ascii_letter(line[1])) return false;
  return trim_unicode(line.substr(close + 1)).empty();
}

struct Candidate {
  std::string sentence;
  std::string group;
  std::vector<std::string> words;
};

struct Cluster {
  std::string representative;
  std::vector<std::string> representative_words;
  size_t representative_chars = 0;
  std::vector<std::string> groups;  // distinct, in the order first seen
  std::vector<size_t> members;      // indexes into the candidates
};

uint32_t distinct_count(const std::vector<const std::string*>& items) {
  std::vector<std::string_view> seen;
  for (const std::string* s : items)
    if (std::find(seen.begin(), seen.end(), *s) == seen.end()) seen.push_back(*s);
  return static_cast<uint32_t>(seen.size());
}

}  // namespace

bool looks_typed_by_person(std::string_view text) {
  if (char_count(text) > kMaxTypedChars) return false;
  if (is_machine_text(text)) return false;
  if (starts_with_lone_tag(text)) return false;
  bool formatted = false;
  for_each_line(text, [&](std::string_view line) {
    if (line.starts_with('#') || line.find("**") != std::string_view::npos) formatted = true;
  });
  return !formatted;
}

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> out;
  bool in_code = false;
  for_each_line(text, [&](std::string_view line) {
    if (trim_unicode_start(line).starts_with("```")) {
      in_code = !in_code;
      return;
    }
    if (in_code) return;
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find_first_of(".!?;", start);
      if (end == std::string_view::npos) end = line.size();
      std::string_view piece = trim_unicode(line.substr(start, end - start));
      size_t lead = piece.find_first_not_of("-*#> ");
      piece = lead == std::string_view::npos ? std::string_view() : piece.substr(lead);
      piece = trim_unicode(piece);
      if (!piece.empty()) out.emplace_back(piece);
      start = end + 1;
    }
  });
  return out;
}

namespace {

// Some phrase of kInstructionPhrases occurs in " " + lower + " ". Every
// phrase begins and ends with a blank, so only word starts need trying, and
// only those whose first letter begins some phrase: one pass over the text
// instead of a search per phrase (this runs for every sentence of thousands
// of lines whenever a memory or a profile is gathered).
bool has_instruction_phrase(std::string_view lower) {
  size_t k = 0;
  while (k < lower.size()) {
    char first = lower[k];
    if (first == 'w' || first == 'i' || first == 'o' || first == 't') {
      for (std::string_view p : kInstructionPhrases) {
        std::string_view core = p.substr(1, p.size() - 2);
        if (core[0] != first || lower.compare(k, core.size(), core) != 0) continue;
        size_t end = k + core.size();
        if (end == lower.size() || lower[end] == ' ') return true;
      }
    }
    size_t space = lower.find(' ', k);
    if (space == std::string_view::npos) break;
    k = space + 1;
  }
  return false;
}

// A question, a label ending in ':', a path, a link, code or markup, or a
// reference to a guideline: one pass over the bytes.
bool has_non_instruction_marks(std::string_view s) {
  if (s.ends_with(':') || s.starts_with('/')) return true;
  for (size_t i = 0; i < s.size(); i++) {
    switch (s[i]) {
      case '?':
      case '{':
      case '}':
      case '=':
      case '<':
      case '>':
      case '|':
        return true;
      case ':':
        if (s.substr(i).starts_with("://")) return true;
        break;
      case '(': {
        std::string_view rest = s.substr(i + 1);
        for (std::string_view after : {")", "HIG", "MD", "WCAG"})
          if (rest.starts_with(after)) return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

}  // namespace

bool is_instruction_like(std::string_view sentence) {
  // The byte tests come first: they are cheap and reject many sentences.
  if (sentence.size() < kMinInstructionChars) return false;  // never fewer bytes than characters
  if (has_non_instruction_marks(sentence)) return false;
  size_t chars = char_count(sentence);
  if (chars < kMinInstructionChars || chars > kMaxInstructionChars) return false;
  // The openings are matched with ’ read as ' : "Don’t push to main" is the
  // same instruction as "Don't push to main".
  std::string lower = unicode_lower(straighten_apostrophes(sentence));
  if (lower.starts_with("never mind") || lower.starts_with("nevermind")) return false;
  for (std::string_view p : kInstructionPrefixes)
    if (lower.starts_with(p)) return true;
  return has_instruction_phrase(lower);
}

std::vector<std::string> sentence_word_keys(std::string_view sentence) {
  std::string lower = unicode_lower(sentence);
  std::vector<std::string> out;
  std::string run;
  size_t run_chars = 0;
  auto finish = [&] {
    if (run_chars >= kMinKeyChars && !is_stop_word(run)) out.push_back(run);
    run.clear();
    run_chars = 0;
  };
  size_t i = 0;
  while (i < lower.size()) {
    size_t at = i;
    char32_t c = utf8_next(lower, i);
    if (is_word_char(c)) {
      run.append(lower, at, i - at);
      run_chars++;
    } else {
      finish();
    }
  }
  finish();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool covers_half(const std::vector<std::string>& representative,
                 const std::vector<std::string>& other) {
  if (representative.empty() || other.empty()) return false;
  size_t shared = 0;
  for (const std::string& w : other)
    if (std::binary_search(representative.begin(), representative.end(), w)) shared++;
  return 2 * shared >= representative.size();
}

std::vector<ProfileRow> profile_rows(const std::vector<OwnLine>& lines) {
  std::vector<ProfileRow> rows;
  rows.reserve(lines.size());
  for (const OwnLine& l : lines) rows.push_back(ProfileRow{l.session_id, l.body});
  return rows;
}

std::vector<StandingInstruction> extract_standing_instructions(const std::vector<ProfileRow>& rows,
                                                               size_t limit) {
  std::vector<Candidate> candidates;
  std::unordered_map<std::string, size_t> doc_freq;
  for (const ProfileRow& row : rows) {
    if (!looks_typed_by_person(row.text)) continue;
    for (std::string& sentence : split_sentences(row.text)) {
      if (!is_instruction_like(sentence)) continue;
      std::vector<std::string> words = sentence_word_keys(sentence);
      // One shared word is not enough to call two sentences the same instruction.
      if (words.size() < 2) continue;
      for (const std::string& w : words) doc_freq[w]++;
      candidates.push_back(Candidate{std::move(sentence), row.group, std::move(words)});
    }
  }

  size_t n = candidates.size();
  auto too_common = [&](const std::string& w) {
    return n >= kCommonWordFloor && doc_freq[w] > n / 2;
  };

  std::unordered_map<std::string, Cluster> clusters;
  for (size_t idx = 0; idx < n; idx++) {
    const Candidate& c = candidates[idx];
    // Words come sorted, so on equal frequency the first seen is the smaller.
    const std::string* key = nullptr;
    size_t best = 0;
    for (const std::string& w : c.words) {
      if (too_common(w)) continue;
      size_t f = doc_freq[w];
      if (!key || f > best) {
        key = &w;
        best = f;
      }
    }
    if (!key) continue;
    size_t chars = char_count(c.sentence);
    auto [it, fresh] = clusters.try_emplace(*key);
    Cluster& cl = it->second;
    if (fresh || c.words.size() > cl.representative_words.size() ||
        (c.words.size() == cl.representative_words.size() && chars < cl.representative_chars)) {
      cl.representative = c.sentence;
      cl.representative_words = c.words;
      cl.representative_chars = chars;
    }
    if (std::find(cl.groups.begin(), cl.groups.end(), c.group) == cl.groups.end())
      cl.groups.push_back(c.group);
    cl.members.push_back(idx);
  }

  std::vector<StandingInstruction> items;
  items.reserve(clusters.size());
  for (auto& [key, cl] : clusters) {
    std::vector<const std::string*> groups;
    for (size_t m : cl.members)
      if (covers_half(cl.representative_words, candidates[m].words))
        groups.push_back(&candidates[m].group);
    uint32_t count = distinct_count(groups);
    if (count == 0) count = static_cast<uint32_t>(cl.groups.size());
    items.push_back(StandingInstruction{cl.representative, count});
  }
  std::sort(items.begin(), items.end(),
            [](const StandingInstruction& a, const StandingInstruction& b) {
              if (a.conversations != b.conversations) return a.conversations > b.conversations;
              if (a.text.size() != b.text.size()) return a.text.size() < b.text.size();
              return a.text < b.text;
            });
  if (items.size() > limit) items.resize(limit);
  return items;
}

std::optional<std::string> first_person_text(const std::vector<std::string_view>& said_texts) {
  for (std::string_view text : said_texts) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty() || !looks_typed_by_person(text)) continue;
    // The opening goes out in handovers: a cut through a credential would
    // leave a piece the gate no longer knows by its shape.
    return std::string(trim_unicode_end(outbound_cut(trimmed, kOpeningChars)));
  }
  return std::nullopt;
}

std::string how_i_work_text(const std::vector<StandingInstruction>& instructions) {
  if (instructions.empty()) return "";
  std::string out =
      "# How I work\n\nThings I have told assistants before, taken from my own conversations. "
      "Apply them unless I say otherwise.\n\n";
  for (const StandingInstruction& s : instructions) out += "- " + s.text + "\n";
  return out;
}

ordered_json standing_instructions_json(const std::vector<StandingInstruction>& instructions) {
  ordered_json out = ordered_json::array();
  for (const StandingInstruction& s : instructions)
    out.push_back(ordered_json{{"text", s.text}, {"conversations", s.conversations}});
  return out;
}

}  // namespace vorn
