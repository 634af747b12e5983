#include "capture/screen/screen_text.h"

#include <array>
#include <optional>

#include "base/text/utf8.h"
#include "index/sources.h"

namespace vorn {

namespace {

using platform::AxElement;
using platform::AxText;

constexpr std::array<std::string_view, 3> kHiddenMarkers = {"visually-hidden", "sr-only",
                                                            "screen-reader"};

constexpr std::array<std::string_view, 12> kInterfacePhrases = {
    "You said",
    "Du sa",
    "Ask Gemini",
    "Fråga Gemini",
    "Opens in a new window",
    "Öppnas i ett nytt fönster",
    "Gemini can make mistakes",
    "Gemini kan göra misstag",
    "ChatGPT can make mistakes",
    "ChatGPT can make mistakes. Check important info.",
    "Gemini can make mistakes, so double-check it",
    "Ask anything",
};

constexpr std::array<std::string_view, 8> kImageWords = {
    "avatar", "profile picture", "user avatar", "logo", "icon", "loading", "spinner", "attachment"};

constexpr std::array<std::string_view, 6> kUserMarkers = {
    "user-message", "user-query", "query-text", "whitespace-pre-wrap", "human", "fbb737a4"};

// Characters that attach to the text before them, and after which the next text attaches.
constexpr std::array<char32_t, 13> kAttachBefore = {U',', U'.', U';', U':', U'!', U'?', U')',
                                                    U']', U'}', U'\u201D', U'\u2019', U'\u00BB', U'%'};
constexpr std::array<char32_t, 6> kAttachAfter = {U'(', U'[', U'{', U'\u201C', U'\u2018', U'\u00AB'};

constexpr std::string_view kUnreadableImage = "[an image was here, which Vorn cannot read]";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The last character of a non-empty text.
char32_t last_char(std::string_view s) {
  size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    start--;
  size_t at = start;
  char32_t c = utf8_next(s, at);
  // A broken sequence at the end is no character anything attaches to.
  return at == s.size() ? c : U'\uFFFD';
}

bool contains(const auto& table, char32_t c) {
  for (char32_t t : table)
    if (t == c) return true;
  return false;
}

struct ClassState {
  std::string text;
  bool user = false;
};

struct Walk {
  platform::Accessibility& ax;
  size_t budget = kScreenWalkBudget;
  std::vector<TextFragment> out;
};

void collect(Walk& w, const AxElement& e, int depth, const ClassState& inherited) {
  if (w.budget == 0) return;
  w.budget--;

  std::optional<ClassState> own;
  if (std::optional<std::string> cl = w.ax.class_list(e); cl && !cl->empty()) {
    if (is_hidden_class(*cl)) return;
    own = ClassState{*cl, is_user_class(*cl)};
  }
  const ClassState& cls = own ? *own : inherited;

  std::optional<std::string> role = w.ax.text(e, AxText::kRole);
  if (role == "AXImage") {
    std::optional<std::string> desc = w.ax.text(e, AxText::kDescription);
    if (!desc) desc = w.ax.text(e, AxText::kTitle);
    std::string_view d = trim_unicode(desc ? std::string_view(*desc) : std::string_view());
    if (!is_interface_phrase(d) && !is_image_word(d)) {
      std::string text = d.empty() ? std::string(kUnreadableImage)
                                   : "[an image was here: " + std::string(d) + "]";
      if (w.out.empty() || w.out.back().text != text) w.out.push_back({std::move(text), cls.user});
    }
  } else if (role == "AXStaticText") {
    std::optional<std::string> value = w.ax.text(e, AxText::kValue);
    if (value && !trim_unicode(*value).empty() && !is_interface_phrase(*value))
      w.out.push_back({std::move(*value), cls.user});
  }

  if (depth >= kScreenWalkDepth) return;
  for (const AxElement& child : w.ax.children(e)) {
    if (w.budget == 0) break;
    collect(w, child, depth + 1, cls);
  }
}

}  // namespace

bool is_user_class(std::string_view class_text) {
  std::string lower = unicode_lower(class_text);
  for (std::string_view m : kUserMarkers)
    if (lower.find(m) != std::string::npos) return true;
  return trim_unicode(lower) == "break-words";
}

bool is_hidden_class(std::string_view class_text) {
  std::string lower = unicode_lower(class_text);
  for (std::string_view m : kHiddenMarkers)
    if (lower.find(m) != std::string::npos) return true;
  return false;
}

bool is_interface_phrase(std::string_view text) {
  std::string_view t = trim_unicode(text);
  for (std::string_view p : kInterfacePhrases)
    if (ascii_iequal(t, p)) return true;
  return false;
}

bool is_image_word(std::string_view description) {
  std::string lower = unicode_lower(trim_unicode(description));
  for (std::string_view w : kImageWords)
    if (lower == w) return true;
  return false;
}

bool joins_directly(std::string_view so_far, std::string_view next) {
  if (!next.empty()) {
    size_t i = 0;
    char32_t first = utf8_next(next, i);
    if (is_unicode_space(first) || contains(kAttachBefore, first)) return true;
  }
  if (!so_far.empty()) {
    char32_t last = last_char(so_far);
    if (is_unicode_space(last) || contains(kAttachAfter, last)) return true;
  }
  return false;
}

std::vector<TextFragment> collect_fragments(platform::Accessibility& ax, const AxElement& start) {
  Walk w{ax, kScreenWalkBudget, {}};
  collect(w, start, 0, ClassState{});
  return std::move(w.out);
}

std::vector<Turn> turns_from_fragments(const std::vector<TextFragment>& fragments) {
  std::vector<Turn> turns;
  for (const TextFragment& f : fragments) {
    const char* role = f.user ? "You" : "Assistant";
    if (!turns.empty() && turns.back().role == role) {
      std::string& body = turns.back().body;
      if (!joins_directly(body, f.text)) body += '\n';
      body += f.text;
    } else {
      turns.push_back(Turn{role, f.text});
    }
  }
  std::vector<Turn> kept;
  bool seen_user = false;
  for (Turn& t : turns) {
    if (trim_unicode(t.body).empty()) continue;
    if (t.role == "You") seen_user = true;
    if (seen_user) kept.push_back(std::move(t));
  }
  return kept;
}

std::vector<Turn> read_screen_turns(platform::Accessibility& ax, const AxElement& start) {
  return turns_from_fragments(collect_fragments(ax, start));
}

bool passes_conversation_test(const std::vector<Turn>& turns) {
  bool you = false, assistant = false;
  size_t chars = 0;
  for (const Turn& t : turns) {
    you = you || t.role == "You";
    assistant = assistant || t.role == "Assistant";
    chars += char_count(t.body);
  }
  return you && assistant && chars >= kConversationMinChars;
}

}  // namespace vorn
