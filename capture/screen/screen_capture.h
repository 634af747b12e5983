// Accessibility capture: conversations read off the screen. Every running
// recognised browser or assistant application is read whole; web pages of
// known assistants (recognised by the host of the page's address) become
// turns, which are merged into the index under a session id made from the
// page's address (fingerprint "screen:{bytes of the turns' texts}"). Pages of
// assistants whose address names no conversation yet are reported instead.
//
// Runs on the caller's thread and blocks it, waits included (2 s once per
// call after asking the applications for their trees, 2.5 s for each page
// read a second time). Two calls may run at once on separate connections and
// separate Accessibility objects.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "platform/accessibility/accessibility.h"

namespace vorn {

// One conversation this call stored (its fingerprint was new and the merge succeeded).
struct FoundConversation {
  std::string title;  // as stored
  std::string source;
  bool first_time = false;  // no session with its id existed before this call
};

// An assistant page whose address names no conversation (a new chat, or a
// start page); nothing is stored for it.
struct OpenAssistantPage {
  std::string url;
  std::string source;
};

struct ScreenCaptureResult {
  std::vector<FoundConversation> found;  // in the order stored
  std::vector<OpenAssistantPage> pages;  // in the order met
};

// Applications read, by name. Chromium is Debian's build of Chrome and reads
// the same way; the others are read where they exist.
inline constexpr std::array<std::string_view, 9> kRecognisedApplications = {
    "Google Chrome", "Safari", "Arc", "Brave Browser", "Microsoft Edge",
    "Vivaldi",       "ChatGPT", "Claude", "Chromium"};

inline constexpr int kFullTreeWaitMs = 2000;
inline constexpr int kSecondReadWaitMs = 2500;
// Web areas taken from one application.
inline constexpr size_t kWebAreasPerApplication = 9;

// Reads and stores; never fails: what cannot be read is skipped, and an empty
// result means nothing was found or stored. Does nothing (and lists no
// processes) when reading browsers is off or the process is not trusted.
ScreenCaptureResult screen_capture(Db& db, platform::Accessibility& ax);
// The same through the desktop's accessibility interface.
ScreenCaptureResult screen_capture(Db& db);

// The `reads_browsers` setting ("1" is on). When absent, it is decided once
// and stored: on exactly when the index already holds a conversation from a
// browser assistant.
bool reads_browsers_enabled(Db& db);

// The address of the web page whose empty text field has the keyboard focus;
// none otherwise (also when the field holds text, or the process is not
// trusted). Any page: callers compare it with the page they expect.
std::optional<std::string> focused_page_address(platform::Accessibility& ax);
std::optional<std::string> focused_page_address();

}  // namespace vorn
