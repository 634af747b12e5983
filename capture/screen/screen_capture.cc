#include "capture/screen/screen_capture.h"

#include <algorithm>
#include <memory>

#include "base/clock.h"
#include "base/text/utf8.h"
#include "capture/pages/page_keys.h"
#include "capture/screen/screen_text.h"
#include "index/capture_merge.h"
#include "index/fingerprints.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/sources.h"
#include "index/turn_reading.h"
#include "platform/accessibility/atspi_accessibility.h"

namespace vorn {

namespace {

using platform::Accessibility;
using platform::AxElement;
using platform::AxText;

struct Candidate {
  std::string url;  // empty for a desktop application
  std::string title;
  std::string source;
  std::vector<Turn> turns;
};

struct TakenApp {
  std::string name;
  AxElement element;
};

bool is_recognised(std::string_view name) {
  return std::find(kRecognisedApplications.begin(), kRecognisedApplications.end(), name) !=
         kRecognisedApplications.end();
}

// At most one process per application name: the first that shows a tree.
std::vector<TakenApp> take_applications(Accessibility& ax) {
  std::vector<TakenApp> taken;
  for (const platform::RunningProcess& p : ax.running_processes()) {
    if (!is_recognised(p.name)) continue;
    bool have = std::any_of(taken.begin(), taken.end(), [&](const TakenApp& t) { return t.name == p.name; });
    if (have) continue;
    std::optional<AxElement> app = ax.application(p.pid);
    if (app && !ax.children(*app).empty()) taken.push_back({p.name, std::move(*app)});
  }
  return taken;
}

struct AreaWalk {
  Accessibility& ax;
  size_t budget = kScreenWalkBudget;
  std::vector<AxElement> areas;
};

void find_web_areas(AreaWalk& w, const AxElement& e, int depth) {
  if (w.budget == 0 || w.areas.size() >= kWebAreasPerApplication) return;
  w.budget--;
  if (w.ax.text(e, AxText::kRole) == "AXWebArea") {
    w.areas.push_back(e);
    return;
  }
  if (depth >= kScreenWalkDepth) return;
  for (const AxElement& child : w.ax.children(e)) {
    if (w.budget == 0 || w.areas.size() >= kWebAreasPerApplication) break;
    find_web_areas(w, child, depth + 1);
  }
}

void read_application(Accessibility& ax, const TakenApp& app, std::vector<Candidate>& out) {
  AreaWalk walk{ax, kScreenWalkBudget, {}};
  find_web_areas(walk, app.element, 0);
  for (const AxElement& area : walk.areas) {
    std::string url = ax.address(area).value_or("");
    // The page's own host decides, not text elsewhere in its address.
    std::optional<std::string_view> source = source_from_address(url);
    if (!source) continue;
    std::vector<Turn> turns = read_screen_turns(ax, area);
    if (!passes_conversation_test(turns)) {
      // Pages fill in their text after they appear: give it a moment, then
      // trust only the second reading.
      ax.wait_ms(kSecondReadWaitMs);
      turns = read_screen_turns(ax, area);
    }
    std::string title = ax.text(area, AxText::kTitle).value_or("");
    if (passes_conversation_test(turns)) {
      out.push_back({url, std::move(title), std::string(*source), std::move(turns)});
    } else if (!url.empty() && !is_conversation_url(url)) {
      out.push_back({url, std::move(title), std::string(*source), {}});
    }
  }

  // The assistants' desktop applications hold one conversation in the whole window.
  if (std::optional<std::string_view> source = source_from_host(app.name)) {
    std::vector<Turn> turns = read_screen_turns(ax, app.element);
    if (passes_conversation_test(turns)) {
      std::string title = ax.text(app.element, AxText::kTitle).value_or(app.name);
      out.push_back({"", std::move(title), std::string(*source), std::move(turns)});
    }
  }
}

void store_candidate(Db& db, const Candidate& c, ScreenCaptureResult& result) {
  if (!c.url.empty() && !is_conversation_url(c.url)) {
    result.pages.push_back({c.url, c.source});
    return;
  }
  std::string key = !c.url.empty() ? c.url : c.source + ":" + c.title;
  std::string id = page_session_id(key);
  if (id.empty()) return;

  WriteTxn txn(db);
  if (!txn.ok()) return;
  std::optional<std::string> stored_source = session_source(db, id);
  // A page never lands on a conversation read from elsewhere.
  if (stored_source && *stored_source != c.source) return;
  bool existed = stored_source.has_value();

  Session s;
  s.session_id = id;
  s.source = c.source;
  s.title = page_title(c.title);
  s.project = c.source;
  s.ended_at = now_ms();  // an open conversation ends, so far, now

  uint64_t bytes = 0;
  for (const Turn& t : c.turns) bytes += t.body.size();
  std::string fingerprint = screen_fingerprint(bytes);
  if (existed && is_seen(db, id, fingerprint)) {
    // Unchanged since the last reading: only the time moves. The row keeps
    // counting the turns stored, which can be more than the page now shows.
    s.turns = static_cast<uint32_t>(session_rowids(db, id).size());
    if (put_session(db, s)) txn.commit();
    return;
  }
  CaptureResult merged = store_capture(db, id, c.turns, fingerprint);
  if (!merged.ok) return;
  s.turns = static_cast<uint32_t>(merged.turns);
  if (!put_session(db, s) || !txn.commit()) return;
  result.found.push_back({s.title, c.source, !existed});
}

}  // namespace

bool reads_browsers_enabled(Db& db) {
  if (std::optional<std::string> v = settings_get(db, "reads_browsers")) return *v == "1";
  bool on = false;
  {
    // Finished before the setting is stored: a statement left on its row
    // keeps a read transaction open, and the write could then not wait for
    // another writer but would fail at once.
    Stmt st = db.prepare("SELECT COUNT(*) FROM sessions WHERE source IN (?1, ?2, ?3, ?4, ?5)");
    for (size_t i = 0; i < kBrowserSources.size(); i++) st.bind(static_cast<int>(i + 1), kBrowserSources[i]);
    on = st.next() && st.int64(0) > 0;
  }
  settings_set(db, "reads_browsers", on ? "1" : "0");
  return on;
}

ScreenCaptureResult screen_capture(Db& db, Accessibility& ax) {
  ScreenCaptureResult result;
  if (!reads_browsers_enabled(db) || !ax.trusted()) return result;

  std::vector<TakenApp> apps = take_applications(ax);
  if (!apps.empty()) {
    for (const TakenApp& app : apps) ax.request_full_tree(app.element);
    ax.wait_ms(kFullTreeWaitMs);
  }
  std::vector<Candidate> candidates;
  for (const TakenApp& app : apps) read_application(ax, app, candidates);
  for (const Candidate& c : candidates) store_candidate(db, c, result);
  return result;
}

ScreenCaptureResult screen_capture(Db& db) {
  std::unique_ptr<Accessibility> ax = platform::make_atspi_accessibility();
  return screen_capture(db, *ax);
}

std::optional<std::string> focused_page_address(Accessibility& ax) {
  if (!ax.trusted()) return std::nullopt;
  std::optional<AxElement> cur = ax.focused_element();
  if (!cur) return std::nullopt;
  std::optional<std::string> role = ax.text(*cur, AxText::kRole);
  if (role != "AXTextField" && role != "AXTextArea") return std::nullopt;
  std::optional<std::string> value = ax.text(*cur, AxText::kValue);
  if (value && !trim_unicode(*value).empty()) return std::nullopt;
  // The focused field and the 69 elements above it.
  for (int looked = 0; looked < kScreenWalkDepth; looked++) {
    if (ax.text(*cur, AxText::kRole) == "AXWebArea") return ax.address(*cur);
    std::optional<AxElement> up = ax.parent(*cur);
    if (!up) return std::nullopt;
    cur = std::move(up);
  }
  return std::nullopt;
}

std::optional<std::string> focused_page_address() {
  std::unique_ptr<Accessibility> ax = platform::make_atspi_accessibility();
  return focused_page_address(*ax);
}

}  // namespace vorn
