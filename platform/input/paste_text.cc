#include "platform/input/paste_text.h"

namespace vorn::platform {

bool paste_text(Clipboard& clipboard, KeySender& keys, Clock& clock, std::string_view text) {
  ClipboardContents saved = clipboard.contents();
  bool typed = clipboard.put_text(text);
  if (typed) {
    for (const KeyStroke& stroke : paste_keys_for(keys)) {
      if (!keys.post(stroke)) {
        typed = false;
        break;
      }
      clock.sleep_ms(kPasteStrokePauseMs);
    }
  }
  if (typed) clock.sleep_ms(kPasteSettleMs);
  clipboard.put_contents(saved);
  return typed;
}

}  // namespace vorn::platform
