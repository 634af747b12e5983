// Reading the conversation shown in an accessibility tree: a walk that
// collects the visible texts of an element and everything inside it, and the
// turns built from them. The walk is bounded (depth 70, 250,000 elements),
// so a huge or looping tree cannot stall it. Runs on the caller's thread;
// pure apart from the accessibility calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "index/sessions.h"
#include "platform/accessibility/accessibility.h"

namespace vorn {

// Elements deeper than this below the walk's starting element are not visited.
inline constexpr int kScreenWalkDepth = 70;
// Elements one walk visits at most.
inline constexpr size_t kScreenWalkBudget = 250'000;
// The fewest characters, over all turns, that make a conversation.
inline constexpr size_t kConversationMinChars = 200;

// One collected text and whether the page marks it as the person's.
struct TextFragment {
  std::string text;
  bool user = false;
};

// The walk: texts of static text elements and descriptions of images, in
// depth-first order, skipping elements marked hidden for screen readers,
// interface phrases and decorative images.
std::vector<TextFragment> collect_fragments(platform::Accessibility& ax,
                                            const platform::AxElement& start);

// Consecutive fragments of one speaker joined into turns ("You" for the
// person's, "Assistant" otherwise); blank turns and everything before the
// first "You" turn dropped.
std::vector<Turn> turns_from_fragments(const std::vector<TextFragment>& fragments);

// Both steps.
std::vector<Turn> read_screen_turns(platform::Accessibility& ax, const platform::AxElement& start);

// A "You" turn, an "Assistant" turn, and at least kConversationMinChars characters in all.
bool passes_conversation_test(const std::vector<Turn>& turns);

// The tables behind the walk, exposed for tests.
// A class text that marks the person's turns.
bool is_user_class(std::string_view class_text);
// A class text that marks an element hidden from sight.
bool is_hidden_class(std::string_view class_text);
// Text of the assistants' own interface ("You said", "Ask anything"...).
bool is_interface_phrase(std::string_view text);
// Image descriptions that are decoration ("avatar", "logo"...).
bool is_image_word(std::string_view description);
// Whether `next` is added to `so_far` without a line break between them.
bool joins_directly(std::string_view so_far, std::string_view next);

}  // namespace vorn
