#include "shell/workers/ambient_watcher.h"

#include <cstdio>
#include <map>
#include <vector>

#include "index/fingerprints.h"
#include "index/project_queries.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/sources.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "platform/input/paste_text.h"
#include "platform/wording/os_words.h"
#include "recall/handover/outbound_memory.h"
#include "recall/memory/project_memory.h"
#include "shell/events/announce.h"
#include "shell/events/event_catalogue.h"

namespace vorn::shell {
namespace {

constexpr std::string_view kFurnitureKey = "furniture_stripped";

void carry(const LastGrab& grab, const OpenAssistantPage& page, const WatcherContext& context) {
  if (!context.clipboard.put_file(grab.path)) return;
  if (!platform::post_paste_keys(context.keys)) return;
  context.clock.sleep_ms(kCarrySettleMs);
  context.state.clear_last_grab();
  context.events.emit(kCarriedEvent, text_payload(page.source));
  notify(context.notifier, "Carried from " + grab.from_label + " to " + source_label_or_id(page.source),
         platform::linux_wording("Attached, not sent. \u2318Z takes it out."));
}

void brief(Db& db, const OpenAssistantPage& page, const WatcherContext& context) {
  std::vector<ProjectStat> projects = project_stats(db, kBriefProjects);
  const ProjectStat* latest = nullptr;
  // The project whose newest conversation ended last; the later entry wins a tie.
  for (const ProjectStat& p : projects) {
    if (!latest || p.last >= latest->last) latest = &p;
  }
  if (!latest) return;
  std::optional<ProjectMemory> memory = collect_project_memory(db, latest->project_path);
  if (!memory) return;
  // The brief goes into a page of another company's assistant: it leaves the
  // machine, so it is the same redacted text as every other exit of a memory.
  if (!platform::paste_text(context.clipboard, context.keys, context.clock, outbound_project_memory(*memory))) {
    return;
  }
  context.events.emit(kBriefedEvent, text_payload(page.source));
  notify(context.notifier, "Your context is in " + source_label_or_id(page.source),
         platform::linux_wording("Press \u2318Z to take it back out."));
}

std::optional<std::string> seen_fingerprint(Db& db, std::string_view session_id) {
  Stmt st = db.prepare("SELECT fingerprint FROM seen WHERE session_id = ?1");
  st.bind(1, session_id);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

}  // namespace

PageAction choose_page_action(const std::optional<LastGrab>& grab, int64_t change_count,
                              int64_t monotonic_now_ms, bool brief_on) {
  if (grab && grab->change_count == change_count) {
    int64_t age = monotonic_now_ms < grab->grabbed_at_ms ? 0 : monotonic_now_ms - grab->grabbed_at_ms;
    if (age <= kCarryWindowMs) return PageAction::kCarry;
  }
  return brief_on ? PageAction::kBrief : PageAction::kSkip;
}

void watcher_pass(Db& db, const WatcherContext& context, WatcherState& state) {
  ScreenCaptureResult captured = context.capture_screen(db);
  if (!captured.found.empty()) commands::emit_changed(context.events);
  for (const FoundConversation& found : captured.found) {
    if (found.first_time) announce_found(context.events, context.notifier, found);
  }
  for (const OpenAssistantPage& page : captured.pages) {
    std::string key = page.source + " " + page.url;
    if (state.last_page_key == key) continue;
    // Examined once, whatever comes of it.
    state.last_page_key = key;
    if (is_conversation_url(page.url)) continue;
    std::optional<LastGrab> grab = context.state.last_grab();
    PageAction action = choose_page_action(grab, context.clipboard.change_count(),
                                           context.clock.monotonic_ms(), brief_enabled(db));
    if (action == PageAction::kSkip) continue;
    std::optional<std::string> focused = context.focused_page_address();
    if (!focused || *focused != page.url) continue;
    if (action == PageAction::kCarry) {
      carry(*grab, page, context);
    } else {
      brief(db, page, context);
    }
  }
}

size_t strip_page_furniture(Db& db) {
  // One reading of every turn in stored order: which conversations have
  // assistant turns before the person's first.
  struct Seen {
    size_t assistant_before = 0;
    bool person = false;
  };
  std::map<std::string, Seen> sessions;
  std::vector<std::string> furnished;
  {
    Stmt st = db.prepare("SELECT session_id, role FROM messages ORDER BY rowid");
    while (st.next()) {
      Seen& s = sessions[st.text(0)];
      if (s.person) continue;
      std::string_view role = st.text_view(1);
      if (role == "You") {
        s.person = true;
        if (s.assistant_before > 0) furnished.push_back(st.text(0));
      } else if (role == "Assistant") {
        s.assistant_before++;
      }
    }
  }
  size_t removed = 0;
  for (const std::string& id : furnished) {
    // Furniture is what a page shows around a conversation, so only
    // conversations read off pages can hold it. An agent transcript, an
    // editor chat or an import may well open with the assistant (a resumed
    // session's summary, a greeting): those turns are the conversation.
    std::optional<std::string> fingerprint = seen_fingerprint(db, id);
    if (!fingerprint || !is_page_fingerprint(*fingerprint)) continue;
    std::vector<Turn> turns = session_messages(db, id);
    std::vector<Turn> kept;
    size_t dropped = 0;
    bool person = false;
    for (Turn& t : turns) {
      person = person || t.role == "You";
      if (!person && t.role == "Assistant") {
        dropped++;
        continue;
      }
      kept.push_back(std::move(t));
    }
    if (dropped > 0 && put_messages(db, id, kept, *fingerprint)) removed += dropped;
  }
  return removed;
}

void run_ambient_watcher(const WatcherContext& context, commands::IndexOpener& index, const WorkerPause& pause) {
  if (!pause(kWatcherFirstPassMs)) return;
  std::optional<Db> db = open_worker_index(index, pause);
  if (!db) return;
  if (!settings_get(*db, kFurnitureKey)) {
    size_t removed = strip_page_furniture(*db);
    if (removed > 0) std::fprintf(stderr, "vorn: removed %zu rows of page furniture from earlier captures\n", removed);
    // Written also when the clean-up failed, so it is never tried again.
    settings_set(*db, kFurnitureKey, "1");
  }
  WatcherState state;
  do {
    watcher_pass(*db, context, state);
  } while (pause(kWatcherIntervalMs));
}

}  // namespace vorn::shell
