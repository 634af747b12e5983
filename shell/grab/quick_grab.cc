/*
 * Carries out one double tap of the quick grab, and run_quick_grab picks a grab or a drop by
 * comparing masks. A grab first announces any conversations the screen capture found. It then
 * chooses a conversation, exports it to a handover file and puts that file on the clipboard. Only
 * after both succeed does it record the grab in AppState, emit the grabbed event and notify. A
 * drop only puts the stored path back. The notice builders give the fixed wordings that both paths
 * post.
 */
#include "shell/grab/quick_grab.h"

#include <optional>

#include "capture/indexing/recent_work.h"
#include "index/index_db.h"
#include "index/sources.h"
#include "platform/wording/os_words.h"
#include "recall/handover/handover_export.h"
#include "shell/events/announce.h"
#include "shell/events/event_catalogue.h"

namespace vorn::shell {
namespace {

void post(platform::Notifier& notifier, const GrabNotice& notice) {
  notify(notifier, notice.title, notice.body);
}

// The aimed conversation when it is among recent work, else the newest.
// Recent work is read once: it means reading transcripts from disk.
std::optional<WorkItem> choose_conversation(std::optional<std::string> aim) {
  std::vector<WorkItem> recent = recent_work_items();
  if (recent.empty()) return std::nullopt;
  if (aim)
    for (WorkItem& item : recent)
      if (item.session_id == *aim) return std::move(item);
  // Without a matching aim this takes the first item, which the unknown-aim test shows to be the
  // newest conversation.
  return std::move(recent.front());
}

void grab(const GrabContext& ctx) {
  // An empty capture_screen (the test fixture's default) is skipped, because calling an empty
  // std::function would throw.
  if (ctx.capture_screen)
    for (const FoundConversation& found : ctx.capture_screen()) announce_found(ctx.events, ctx.notifier, found);

  std::optional<WorkItem> item = choose_conversation(ctx.state.aim());
  if (!item) return post(ctx.notifier, nothing_to_grab_notice());
  std::string title = grabbed_title(item->title, item->last_prompt);
  std::optional<ExportedHandover> file =
      export_to_downloads(item->session_id, title, item->source, item->last_prompt, "just now", item->project_name);
  // Either failure posts the same notice as having nothing to grab, and the previous last grab
  // stays untouched, because state is written only below this line.
  if (!file || !ctx.clipboard.put_file(file->path)) return post(ctx.notifier, nothing_to_grab_notice());

  std::string label = source_label_or_id(item->source);
  // The path is stored twice: last_grab_path is what a drop reads, while LastGrab can be cleared
  // elsewhere (the test clears it) without losing the drop.
  ctx.state.set_last_grab_path(file->path);
  ctx.state.set_last_grab(LastGrab{file->path, label, ctx.clock.monotonic_ms(), ctx.clipboard.change_count()});
  ctx.events.emit(kGrabbedEvent, text_payload(title));
  post(ctx.notifier, grabbed_notice(label, title));
}

void drop(const GrabContext& ctx) {
  std::optional<std::string> path = ctx.state.last_grab_path();
  if (!path) return post(ctx.notifier, nothing_grabbed_notice());
  // A failed put-back is silent.
  if (ctx.clipboard.put_file(*path)) post(ctx.notifier, put_back_notice());
}

}  // namespace

GrabNotice grabbed_notice(std::string_view source_label, std::string_view display_title) {
  return {std::string(source_label) + " is on your clipboard",
          std::string(display_title) +
              platform::linux_wording(". Open a new chat in any AI and it lands there, or press \u2318V.")};
}

GrabNotice nothing_to_grab_notice() {
  return {"Nothing to grab yet", "Open a conversation with any AI and press it again."};
}

GrabNotice put_back_notice() {
  return {"Back on your clipboard", platform::linux_wording("Press \u2318V to attach it wherever you are.")};
}

GrabNotice nothing_grabbed_notice() {
  return {"Nothing grabbed yet", "Grab a conversation first, then this puts it back on your clipboard."};
}

void run_quick_grab(const GrabContext& context, uint64_t mask, uint64_t grab_mask) {
  if (mask == grab_mask) {
    grab(context);
  } else {
    drop(context);
  }
}

std::vector<FoundConversation> capture_screen_once() {
  std::optional<Db> db = open_index();
  if (!db) return {};
  return screen_capture(*db).found;
}

}  // namespace vorn::shell
