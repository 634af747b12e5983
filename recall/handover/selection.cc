/*
 * Decides which turns of a conversation a handover carries, and how telling each turn is.
 * select_turns first leaves out turns whose said text only greets or acknowledges, then keeps the
 * first and last turn regardless. If the kept turns' turn_size total fits the budget, it stops
 * there. Otherwise turn_scores rates every turn from reasoning length, failed tool results, stops,
 * instruction-like sentences and size, and turn_order ranks the turns lowest first. Turns are then
 * dropped in that order, a tool run with its answering result as one unit, until the total fits.
 */
#include "recall/handover/selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "base/text/utf8.h"
#include "index/sources.h"
#include "recall/memory/profile.h"
#include "recall/text/word_chars.h"

namespace vorn {
namespace {

// Words that carry no content of their own ("thanks so much").
constexpr std::array<std::string_view, 33> filler_words = {
    "a",   "the",  "this", "that",   "it",   "is",   "was",  "im",   "i",   "am", "my",
    "you", "your", "and",  "so",     "then", "just", "very", "much", "for", "to", "of",
    "now", "all",  "too",  "please", "re",   "s",    "ve",   "ll",   "d",   "t",  "m",
};

// Greetings and acknowledgements: a turn made of these (and filler) said nothing.
constexpr std::array<std::string_view, 44> greeting_words = {
    "hi",        "hello",  "hey",     "yo",       "morning",   "afternoon", "evening", "night",
    "goodnight", "thanks", "thank",   "thx",      "ty",        "cheers",    "tack",    "welcome",
    "np",        "ok",     "okay",    "kk",       "alright",   "aight",     "fine",    "cool",
    "nice",      "great",  "perfect", "awesome",  "excellent", "brilliant", "lovely",  "got",
    "makes",     "sense",  "sounds",  "continue", "carry",     "keep",      "going",   "proceed",
    "next",      "lol",    "haha",    "lmao",
};

// Measured as in says_nothing: characters plus one per block for the joining space.
constexpr size_t said_nothing_max_chars = 120;

// The five weights sum to 1.0. turn_scores divides only by the weights whose signal occurs
// somewhere in the conversation, so a signal that no turn has neither lowers nor raises any score.
constexpr double weight_reasoning = 0.3;
constexpr double weight_failure = 0.2;
constexpr double weight_stop = 0.15;
constexpr double weight_instruction = 0.2;
constexpr double weight_size = 0.15;

bool in_list(std::string_view word, const auto& list) {
  for (std::string_view w : list)
    if (w == word) return true;
  return false;
}

// A word made only of ASCII bytes takes the ASCII lowering; any byte of 0x80 or above sends the
// whole word to unicode_lower.
std::string lower_word(std::string_view word) {
  for (char c : word)
    if (static_cast<unsigned char>(c) >= 0x80) return unicode_lower(word);
  return ascii_lower(word);
}

// True when the turn only greets or acknowledges.
bool says_nothing(const HandoverTurn& turn) {
  // An empty turn, any block that is not said text, or more than 120 counted characters rules the
  // turn out before any word is read.
  if (turn.blocks.empty()) return false;
  size_t chars = 0;
  for (const HandoverBlock& b : turn.blocks) {
    if (b.kind != HandoverBlockKind::SAID) return false;
    chars += 1 + char_count(b.text);
  }
  if (chars > said_nothing_max_chars) return false;
  std::string joined;
  for (const HandoverBlock& b : turn.blocks) {
    // The space before each block keeps one block's last word from running into the next block's
    // first word.
    joined += ' ';
    joined += b.text;
  }
  bool marked = false;
  size_t i = 0;
  size_t word_start = 0;
  bool in_word = false;
  // Walks code points, and a word ends at the first non-word character; the extra pass with end
  // set flushes a word that reaches the end of the text. Every word must be a greeting or filler,
  // and at least one must be a greeting: "thanks so much" counts, but "so much" alone and "ok fix
  // it" do not.
  while (true) {
    size_t at = i;
    bool end = i >= joined.size();
    bool alnum = false;
    if (!end) alnum = is_word_char(utf8_next(joined, i));
    if (alnum) {
      if (!in_word) word_start = at;
      in_word = true;
      continue;
    }
    if (in_word) {
      std::string word = lower_word(std::string_view(joined).substr(word_start, at - word_start));
      if (in_list(word, greeting_words)) {
        marked = true;
      } else if (!in_list(word, filler_words)) {
        return false;
      }
      in_word = false;
    }
    if (end) break;
  }
  return marked;
}

bool has_kind(const std::vector<HandoverBlock>& blocks, HandoverBlockKind kind) {
  for (const HandoverBlock& b : blocks)
    if (b.kind == kind) return true;
  return false;
}

bool has_failed_result(const std::vector<HandoverBlock>& blocks) {
  for (const HandoverBlock& b : blocks)
    if (b.kind == HandoverBlockKind::TOOL_RESULT && b.failed) return true;
  return false;
}

}  // namespace

// Example: said text "hello" plus a tool result of 100 characters gives 5 + 24 + 100 + 32 = 161.
size_t turn_size(const std::vector<HandoverBlock>& blocks) {
  size_t size = 0;
  for (const HandoverBlock& b : blocks) {
    switch (b.kind) {
      case HandoverBlockKind::SAID:
      case HandoverBlockKind::REASONING:
        size += char_count(b.text) + 24;
        break;
      case HandoverBlockKind::TOOL_RUN:
        size += char_count(b.tool_name) + char_count(b.input) + 24;
        break;
      case HandoverBlockKind::TOOL_RESULT:
        size += char_count(b.output) + 32;
        break;
      case HandoverBlockKind::STOPPED:
        size += 24;
        break;
    }
  }
  return size;
}

size_t reasoning_chars(const std::vector<HandoverBlock>& blocks) {
  size_t n = 0;
  for (const HandoverBlock& b : blocks)
    if (b.kind == HandoverBlockKind::REASONING) n += char_count(b.text);
  return n;
}

bool states_instruction(const std::vector<HandoverBlock>& blocks) {
  for (const HandoverBlock& b : blocks) {
    if (b.kind != HandoverBlockKind::SAID) continue;
    for (const std::string& sentence : split_sentences(b.text))
      if (is_instruction_like(sentence)) return true;
  }
  return false;
}

// The first pass gathers each turn's signals and the largest reasoning and size. The second pass
// normalises reasoning linearly and size by log1p against those maxima, divides by the weight of
// the signals present, and scales the result by position.
std::vector<double> turn_scores(const std::vector<HandoverTurn>& turns) {
  size_t n = turns.size();
  std::vector<size_t> reasoning(n), size(n);
  std::vector<bool> failure(n), stop(n), instruction(n);
  size_t max_reasoning = 0;
  size_t max_size = 0;
  bool any_failure = false, any_stop = false, any_instruction = false;
  for (size_t i = 0; i < n; ++i) {
    const std::vector<HandoverBlock>& blocks = turns[i].blocks;
    reasoning[i] = reasoning_chars(blocks);
    size[i] = turn_size(blocks);
    failure[i] = has_failed_result(blocks);
    stop[i] = has_kind(blocks, HandoverBlockKind::STOPPED);
    instruction[i] = states_instruction(blocks);
    max_reasoning = std::max(max_reasoning, reasoning[i]);
    max_size = std::max(max_size, size[i]);
    any_failure = any_failure || failure[i];
    any_stop = any_stop || stop[i];
    any_instruction = any_instruction || instruction[i];
  }
  double total_weight = weight_size;
  if (max_reasoning != 0) total_weight += weight_reasoning;
  if (any_failure) total_weight += weight_failure;
  if (any_stop) total_weight += weight_stop;
  if (any_instruction) total_weight += weight_instruction;

  std::vector<double> scores(n);
  // The divisor is at least 1, so a single turn gets factor 0.55 instead of a division by zero.
  // With three turns the factors are 0.55, 0.775 and 1.0.
  double last = static_cast<double>(std::max<size_t>(n > 0 ? n - 1 : 0, 1));
  for (size_t i = 0; i < n; ++i) {
    double s = 0;
    if (max_reasoning != 0)
      s +=
          weight_reasoning * static_cast<double>(reasoning[i]) / static_cast<double>(max_reasoning);
    if (any_failure && failure[i]) s += weight_failure;
    if (any_stop && stop[i]) s += weight_stop;
    if (any_instruction && instruction[i]) s += weight_instruction;
    // Example: if the largest turn is 1000 characters, a turn of 99 gets 0.15 × ln 100 / ln 1001 ≈
    // 0.15 × 0.667 = 0.1 from size.
    if (max_size != 0)
      s += weight_size * std::log1p(static_cast<double>(size[i])) /
           std::log1p(static_cast<double>(max_size));
    scores[i] = (s / total_weight) * (0.55 + 0.45 * static_cast<double>(i) / last);
  }
  return scores;
}

std::vector<size_t> turn_order(const std::vector<double>& scores) {
  std::vector<size_t> order(scores.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Scores are finite by construction; the stable sort leaves equal scores in
  // index order, so the result is the same on every run.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return scores[a] < scores[b]; });
  return order;
}

TurnSelection select_turns(const std::vector<HandoverTurn>& turns, size_t budget) {
  size_t n = turns.size();
  TurnSelection sel;
  sel.keep.assign(n, true);
  for (size_t i = 0; i < n; ++i)
    if (says_nothing(turns[i])) sel.keep[i] = false;
  // The first and last turn are forced back before said_nothing is counted, so they never add to
  // it. The n > 0 guard keeps n - 1 from wrapping on an empty conversation.
  if (n > 0) {
    sel.keep[0] = true;
    sel.keep[n - 1] = true;
  }
  for (size_t i = 0; i < n; ++i)
    if (!sel.keep[i]) ++sel.said_nothing;

  std::vector<size_t> sizes(n);
  size_t total = 0;
  // sizes holds every turn's size so that later drops can be subtracted, but total counts kept
  // turns only.
  for (size_t i = 0; i < n; ++i) {
    sizes[i] = turn_size(turns[i].blocks);
    if (sel.keep[i]) total += sizes[i];
  }
  if (total <= budget) return sel;

  // Scoring runs only when over budget. The loop can end with the total still above budget when
  // every remaining turn is protected or already out.
  std::vector<size_t> order = turn_order(turn_scores(turns));
  for (size_t m : order) {
    if (total <= budget) break;
    size_t first = m;
    size_t count = 1;
    // A tool run whose next turn holds a tool result, or a tool result whose previous turn holds a
    // run, goes together with that neighbour, so one half of the exchange is never kept alone.
    if (has_kind(turns[m].blocks, HandoverBlockKind::TOOL_RUN) && m + 1 < n &&
        has_kind(turns[m + 1].blocks, HandoverBlockKind::TOOL_RESULT)) {
      count = 2;
    } else if (has_kind(turns[m].blocks, HandoverBlockKind::TOOL_RESULT) && m > 0 &&
               has_kind(turns[m - 1].blocks, HandoverBlockKind::TOOL_RUN)) {
      first = m - 1;
      count = 2;
    }
    bool skip = false;
    // The whole unit is skipped if either member is the first or last turn, or is already out as a
    // greeting or as part of an earlier pair. dropped grows by one per turn, so a pair adds 2.
    for (size_t k = first; k < first + count; ++k)
      if (k == 0 || k == n - 1 || !sel.keep[k]) skip = true;
    if (skip) continue;
    for (size_t k = first; k < first + count; ++k) {
      sel.keep[k] = false;
      total -= sizes[k];
      ++sel.dropped;
    }
  }
  return sel;
}

}  // namespace vorn
