// Typing a text into the focused field through the clipboard, the way a
// person pastes, while keeping what the person had copied: everything on the
// clipboard is saved, the text put there, the paste keys posted, and the
// saved contents put back (every form, not only the text).
//
// Runs on the calling thread and blocks it for the pauses (120 ms after each
// keystroke, then 400 ms for the receiving program to take the text); never
// call it on the desktop's main thread, which serves the clipboard meanwhile.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/input/clipboard.h"
#include "platform/input/key_sender.h"
#include "platform/system/clock.h"

namespace vorn::platform {

inline constexpr int64_t kPasteStrokePauseMs = 120;
inline constexpr int64_t kPasteSettleMs = 400;

// True when the text was put on the clipboard and every keystroke posted
// (what the receiving program did with it is not known). The saved contents
// go back on every path, also when a keystroke could not be made (then
// without the 400 ms wait) or the clipboard refused the text (then no key is
// posted).
bool paste_text(Clipboard& clipboard, KeySender& keys, Clock& clock, std::string_view text);

}  // namespace vorn::platform
