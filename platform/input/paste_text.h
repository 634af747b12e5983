// Typing a text into the focused field through the clipboard, the way a
// person pastes, while keeping what the person had copied: everything on the
// clipboard is saved, the text put there, the paste keys posted, and the
// saved contents put back (every form, not only the text) once the receiving
// program has fetched the text. An X11 paste is fetched when the receiver
// asks for it, which a busy program does late: put back any sooner, the
// person's own clipboard would be pasted instead. The receiver is the program
// that holds the keyboard focus as the keys are sent; a clipboard manager
// fetching the text as it appears is not it.
//
// Runs on the calling thread and blocks it for the pauses (120 ms after each
// keystroke, then until the text was fetched and 100 ms more, or the wait of
// 3 s ran out); never call it on the desktop's main thread, which serves the
// clipboard meanwhile.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/input/clipboard.h"
#include "platform/input/key_sender.h"
#include "platform/system/clock.h"

namespace vorn::platform {

inline constexpr int64_t kPasteStrokePauseMs = 120;
// How long the receiver may take to fetch the text, and how often to look.
inline constexpr int64_t kPasteFetchWaitMs = 3000;
inline constexpr int64_t kPasteFetchPollMs = 10;
// After the fetch, for a receiver that asks for a second form of the text.
inline constexpr int64_t kPasteSettleMs = 100;

// True when the text was put on the clipboard, every keystroke posted and the
// receiving program fetched the text; false when the paste did not happen
// (the receiver did not fetch it within the wait, whoever else did; no
// window held the focus; a keystroke could not be made; or the clipboard
// refused the text, and then no key is posted). The saved contents go back
// on every path, after the wait when the keys were posted.
bool paste_text(Clipboard& clipboard, KeySender& keys, Clock& clock, std::string_view text);

}  // namespace vorn::platform
