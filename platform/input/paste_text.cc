#include "platform/input/paste_text.h"

namespace vorn::platform {
namespace {

// Whether the receiving program fetched the text (more fetches than
// `before`) within the wait.
bool wait_for_fetch(Clipboard& clipboard, Clock& clock, int64_t before) {
  int64_t deadline = clock.monotonic_ms() + kPasteFetchWaitMs;
  while (clipboard.text_fetches() <= before) {
    if (clock.monotonic_ms() >= deadline) return false;
    clock.sleep_ms(kPasteFetchPollMs);
  }
  return true;
}

}  // namespace

bool paste_text(Clipboard& clipboard, KeySender& keys, Clock& clock, std::string_view text) {
  ClipboardContents saved = clipboard.contents();
  bool typed = clipboard.put_text(text);
  // Fetches before the keys (a clipboard manager copying every change) are
  // not the paste.
  int64_t fetched = typed ? clipboard.text_fetches() : 0;
  if (typed) {
    for (const KeyStroke& stroke : paste_keys_for(keys)) {
      if (!keys.post(stroke)) {
        typed = false;
        break;
      }
      clock.sleep_ms(kPasteStrokePauseMs);
    }
  }
  bool pasted = typed && wait_for_fetch(clipboard, clock, fetched);
  if (pasted) clock.sleep_ms(kPasteSettleMs);
  clipboard.put_contents(saved);
  return pasted;
}

}  // namespace vorn::platform
