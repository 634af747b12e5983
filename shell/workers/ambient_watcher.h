// The brief-and-carry watcher, the second long-lived worker: every 8 s (after
// the end of its previous pass; the first 3 s after it starts) it reads the
// assistant pages on screen into the index, and when the person has just
// opened a new, empty chat in an assistant it acts once for that page: it
// carries a fresh grab into it (the last quick grab's file, pasted) or, with
// no fresh grab and the brief on, pastes the memory of the project worked on
// most recently.
//
// Runs on a thread of its own with its own connection; everything it touches
// of the application is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/sqlite/sqlite_db.h"
#include "capture/screen/screen_capture.h"
#include "commands/ports/event_sink.h"
#include "commands/ports/index_opener.h"
#include "platform/input/clipboard.h"
#include "platform/input/key_sender.h"
#include "platform/notifications/notifier.h"
#include "platform/system/clock.h"
#include "shell/app/app_state.h"
#include "shell/workers/worker_index.h"

namespace vorn::shell {

inline constexpr int64_t kWatcherFirstPassMs = 3000;
inline constexpr int64_t kWatcherIntervalMs = 8000;
// A grab this old or younger (monotonic milliseconds) is carried.
inline constexpr int64_t kCarryWindowMs = 180000;
// After the paste keys of a carry, before the grab is let go.
inline constexpr int64_t kCarrySettleMs = 400;
// How many projects the brief chooses among.
inline constexpr int64_t kBriefProjects = 200;

struct WatcherContext {
  AppState& state;
  commands::EventSink& events;
  platform::Notifier& notifier;
  // The monotonic clock for a grab's age; its sleep for the carry's pause.
  platform::Clock& clock;
  platform::Clipboard& clipboard;
  platform::KeySender& keys;
  // Reads the assistant pages on screen into the index.
  std::function<ScreenCaptureResult(Db&)> capture_screen;
  // The address of the page whose empty message field has the keyboard focus.
  std::function<std::optional<std::string>()> focused_page_address;
};

// What the watcher keeps between passes: the key (source, a space, address)
// of the page examined last, so that each page is examined once until
// another page has been examined in between.
struct WatcherState {
  std::optional<std::string> last_page_key;
};

enum class PageAction { kCarry, kBrief, kSkip };

// Carry when a grab exists, nothing was copied since (the clipboard's count
// is the grab's) and it is at most 180 s old (a clock reading before the grab
// counts as age 0); else brief when the brief is on; else nothing.
PageAction choose_page_action(const std::optional<LastGrab>& grab, int64_t change_count,
                              int64_t monotonic_now_ms, bool brief_on);

// One pass over what is on screen.
void watcher_pass(Db& db, const WatcherContext& context, WatcherState& state);

// The one-time clean-up of page furniture that earlier captures stored: in
// each conversation read off a page (the in-app window or accessibility
// capture; never agent transcripts, editor chats or imports), the assistant
// turns before the person's first turn (conversations without any turn of
// the person are left alone). Each
// conversation is rewritten whole, so its turn spans and vectors stay right.
// Returns the number of turns removed.
size_t strip_page_furniture(Db& db);

// The thread body: the first pause, the connection (retried), the clean-up
// once (`furniture_stripped`), then passes until `pause` says stop.
void run_ambient_watcher(const WatcherContext& context, commands::IndexOpener& index,
                         const WorkerPause& pause);

}  // namespace vorn::shell
