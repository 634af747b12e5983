#include "platform/input/paste_text.h"

#include <optional>

namespace vorn::platform {
namespace {

// Whether the receiver fetched the text (more fetches than `before`) within
// the wait. With no receiver known the whole wait is kept all the same: keys
// may still reach some window, and the clipboard stays lent until it is over.
bool wait_for_fetch(Clipboard& clipboard, Clock& clock, std::optional<ClientId> receiver, int64_t before) {
  int64_t deadline = clock.monotonic_ms() + kPasteFetchWaitMs;
  while (!receiver || clipboard.text_fetches_by(*receiver) <= before) {
    if (clock.monotonic_ms() >= deadline) return false;
    clock.sleep_ms(kPasteFetchPollMs);
  }
  return true;
}

}  // namespace

bool paste_text(Clipboard& clipboard, KeySender& keys, Clock& clock, std::string_view text) {
  ClipboardContents saved = clipboard.contents();
  bool typed = clipboard.put_text(text);
  std::optional<ClientId> receiver;
  int64_t fetched = 0;
  if (typed) {
    // Read just before the keys: what the receiver fetched before them (a
    // receiver that also keeps a clipboard history) is not the paste.
    receiver = keys.focused_client();
    if (receiver) fetched = clipboard.text_fetches_by(*receiver);
    for (const KeyStroke& stroke : paste_keys_for(keys)) {
      if (!keys.post(stroke)) {
        typed = false;
        break;
      }
      clock.sleep_ms(kPasteStrokePauseMs);
    }
  }
  bool pasted = typed && wait_for_fetch(clipboard, clock, receiver, fetched);
  if (pasted) clock.sleep_ms(kPasteSettleMs);
  clipboard.put_contents(saved);
  return pasted;
}

}  // namespace vorn::platform
