// Accessibility capture over a page of 250,000 elements (the walk's budget),
// on the in-memory tree: reading the turns, a first capture that stores the
// conversation, and a repeat that finds it unchanged.
//
//   capture_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "capture/screen/screen_capture.h"
#include "capture/screen/screen_text.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/accessibility/fake_accessibility.h"

namespace {

using vorn::platform::FakeAccessibility;
constexpr size_t kBudget = vorn::kScreenWalkBudget;

size_t add(FakeAccessibility& ax, size_t parent, const char* role, const char* cls, const char* value) {
  FakeAccessibility::Node n;
  n.role = role;
  if (cls) n.classes = std::vector<std::string>{cls};
  if (value) n.value = value;
  size_t id = ax.add(std::move(n));
  ax.link(parent, id);
  return id;
}

// One browser window holding a conversation page of `elements` elements:
// exchanges of a question and an answer of paragraphs, list items and inline
// runs, ten elements to a paragraph.
size_t build_page(FakeAccessibility& ax, size_t elements) {
  FakeAccessibility::Node app;
  app.role = "AXApplication";
  size_t root = ax.add(app);
  ax.add_process(100, "Chromium");
  ax.add_application(100, root);
  size_t window = add(ax, root, "AXWindow", nullptr, nullptr);
  size_t area = add(ax, window, "AXWebArea", nullptr, nullptr);
  ax.node(area).url = "https://chatgpt.com/c/6650f0c2-1234-4bcd-9ef0-aa11bb22cc33";
  ax.node(area).title = "A long conversation - ChatGPT";
  while (ax.size() < elements) {
    size_t q = add(ax, area, "AXGroup", "text-base user-message whitespace-pre-wrap", nullptr);
    add(ax, q, "AXStaticText", nullptr, "How do I make the config loader accept paths with spaces?");
    size_t a = add(ax, area, "AXGroup", "markdown prose w-full break-words", nullptr);
    for (int p = 0; p < 8 && ax.size() < elements; p++) {
      size_t para = add(ax, a, "AXGroup", nullptr, nullptr);
      add(ax, para, "AXStaticText", nullptr, "Quote the path before it reaches the shell, ");
      size_t code = add(ax, para, "AXGroup", "code", nullptr);
      add(ax, code, "AXStaticText", nullptr, "\"$HOME/My Files\"");
      add(ax, para, "AXStaticText", nullptr, ", and test it");
      size_t link = add(ax, para, "AXLink", nullptr, nullptr);
      add(ax, link, "AXStaticText", nullptr, "with a case like this one");
      add(ax, para, "AXStaticText", nullptr, ".");
      add(ax, para, "AXImage", nullptr, nullptr);
      add(ax, para, "AXGroup", "sr-only", nullptr);
    }
  }
  return area;
}

std::string temp_index() {
  char tmpl[] = "/tmp/vorn-capture-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  return dir + "/index.sqlite";
}

void BM_ReadTurns(benchmark::State& state) {
  FakeAccessibility ax;
  build_page(ax, kBudget);
  std::optional<vorn::platform::AxElement> app = ax.application(100);
  std::vector<vorn::platform::AxElement> window = ax.children(*app);
  std::vector<vorn::platform::AxElement> area = ax.children(window[0]);
  size_t turns = 0;
  for (auto _ : state) turns = vorn::read_screen_turns(ax, area[0]).size();
  state.counters["elements"] = static_cast<double>(ax.size());
  state.counters["turns"] = static_cast<double>(turns);
}

void BM_CaptureFirst(benchmark::State& state) {
  FakeAccessibility ax;
  build_page(ax, kBudget);
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<vorn::Db> db = vorn::open_index_at(temp_index());
    vorn::settings_set(*db, "reads_browsers", "1");
    state.ResumeTiming();
    vorn::ScreenCaptureResult r = vorn::screen_capture(*db, ax);
    if (r.found.size() != 1) state.SkipWithError("nothing stored");
  }
}

void BM_CaptureUnchanged(benchmark::State& state) {
  FakeAccessibility ax;
  build_page(ax, kBudget);
  std::optional<vorn::Db> db = vorn::open_index_at(temp_index());
  vorn::settings_set(*db, "reads_browsers", "1");
  vorn::screen_capture(*db, ax);
  for (auto _ : state) {
    vorn::ScreenCaptureResult r = vorn::screen_capture(*db, ax);
    if (!r.found.empty()) state.SkipWithError("stored again");
  }
}

}  // namespace

BENCHMARK(BM_ReadTurns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
