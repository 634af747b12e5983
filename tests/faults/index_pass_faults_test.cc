// `vorn-dev index` with every read, write and sync of the index failing in
// turn (see fault_runs.h): a first pass on an empty home, and a later pass
// that rewrites a changed conversation, adds new ones (one of which claims
// the thread a handover left awaiting) and leaves the unchanged alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "capture/indexing/indexing_pass.h"
#include "index/index_db.h"
#include "tests/faults/fault_children.h"
#include "tests/faults/fault_runs.h"
#include "tests/faults/index_contents.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"

namespace vorn::faults {
namespace {

// Points tried for each mode with vorn-dev as a child (a process each).
constexpr int64_t kProgramPoints = 12;

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::codex_file;
using fixtures::codex_message;
using fixtures::jl;

json said(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

std::string claude(const std::string& title, const std::string& cwd,
                   const std::vector<std::pair<std::string, std::string>>& turns) {
  std::string lines = jl({{"type", "ai-title"}, {"aiTitle", title}});
  bool person = true;
  for (const auto& [ts, text] : turns) {
    lines += jl(person ? claude_user(text, ts, cwd) : claude_assistant(said(text), ts, cwd));
    person = !person;
  }
  return lines;
}

std::string codex(const std::string& id, const std::string& cwd, const std::string& prompt,
                  const std::string& answer) {
  return jl(fixtures::codex_line(
             "2026-03-01T08:00:00Z", "session_meta",
             {{"id", id}, {"timestamp", "2026-03-01T08:00:00Z"}, {"cwd", cwd}})) +
         jl(codex_message("2026-03-01T08:00:01Z", "user", prompt)) +
         jl(codex_message("2026-03-01T08:00:09Z", "assistant", answer));
}

const std::vector<std::pair<std::string, std::string>> kLoginTurns = {
    {"2026-03-02T09:00:00Z", "why does login fail after the upgrade"},
    {"2026-03-02T09:00:05Z", "the session token expired; the refresh path never ran"}};

class PassFaults : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    if (testing::bin_dir().empty() || preload_library().empty())
      GTEST_SKIP() << "vorn-dev or the fault shim is not built";
    ASSERT_TRUE(testing::install_fault_vfs());
    index_file = *index_path();
    std::filesystem::create_directories(std::filesystem::path(index_file).parent_path());
  }

  // What the later pass finds: A grew a turn, B and X are as they were, C
  // (begun a minute after A was handed over, in A's folder), D and Y are new.
  void write_later_home() {
    auto a = kLoginTurns;
    a.emplace_back("2026-03-02T09:10:00Z", "and the refresh token on a slow network?");
    claude_file(home, "conv-a", claude("Fix login", "/home/me/app", a));
    claude_file(home, "conv-c",
                claude("Carry on with login", "/home/me/app",
                       {{"2026-03-02T10:01:00Z", "continue the login fix from the handover"},
                        {"2026-03-02T10:01:30Z", "picking up at the refresh path"}}));
    claude_file(home, "conv-d",
                claude("Speed up the API", "/home/me/api",
                       {{"2026-03-02T11:00:00Z", "the list endpoint takes two seconds"},
                        {"2026-03-02T11:00:20Z", "it loads every row; paginate it"},
                        {"2026-03-02T11:02:00Z", "done, what about the cache?"}}));
    codex_file(home, "2026/03/01/rollout-y.jsonl",
               codex("y", "/home/me/api", "write tests for pagination", "added four tests"));
  }

  void write_earlier_home() {
    claude_file(home, "conv-a", claude("Fix login", "/home/me/app", kLoginTurns));
    claude_file(home, "conv-b",
                claude("Rename the module", "/home/me/lib",
                       {{"2026-03-01T15:00:00Z", "rename util to text everywhere"},
                        {"2026-03-01T15:00:30Z", "renamed in twelve files"}}));
    codex_file(home, "2026/03/01/rollout-x.jsonl",
               codex("x", "/home/me/lib", "make the parser faster", "it is twice as fast now"));
  }

  // In this process (every point), or as `vorn-dev index` (a dozen points
  // spread over the range, for its exit status and what it prints).
  FaultScenario scenario(const std::string& start, bool program = false) {
    FaultScenario s;
    s.index_file = index_file;
    s.reset = [this, start] {
      if (start.empty()) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
          std::filesystem::remove(index_file + suffix);
      } else {
        copy_index(start, index_file);
      }
    };
    std::string counts = home.at("fault-counts");
    if (program) {
      s.max_points = kProgramPoints;
      s.run = [counts](const testing::FaultPlan& plan, testing::FaultCounts& c) {
        return run_vorn_dev_under({"index"}, plan, c, counts);
      };
    } else {
      s.caches_compared = false;
      s.run = [](const testing::FaultPlan& plan, testing::FaultCounts& c) {
        return run_in_process(plan, c, [](Db& db) -> std::expected<void, std::string> {
          IndexPassReport report;
          index_pass(db, &report);
          for (const IndexedConversation& c : report.conversations)
            if (c.outcome == IndexOutcome::FAILED)
              return std::unexpected(c.item.session_id + " failed: " + report.first_error);
          if (report.end_unmarked) return std::unexpected("the end unmarked: " + report.first_error);
          return {};
        });
      };
    }
    s.units = [](Db& db) {
      std::vector<std::string> out;
      for (const char* id : {"conv-a", "conv-b", "conv-c", "conv-d", "rollout-x", "rollout-y"})
        out.push_back(conversation_state(db, id));
      // Claiming the awaiting thread is a unit of its own, made after the
      // conversations are stored.
      out.push_back(threads_state(db));
      return out;
    };
    return s;
  }

  void report(const char* what, const ModeReport& r) {
    const FaultMode& mode = fault_modes()[GetParam()];
    std::printf("%s, %s: %lld points, %lld tried, %lld runs failed\n", what, mode.name,
                static_cast<long long>(r.points), static_cast<long long>(r.tried),
                static_cast<long long>(r.failed_runs));
  }

  // The index of the earlier home after a pass, with A handed over since
  // (kept in `start`).
  bool make_earlier_index();

  testing::TempHome home;
  std::string index_file;
  std::string start;
};

TEST_P(PassFaults, TheFirstPassOfAHome) {
  write_earlier_home();
  write_later_home();
  ModeReport r = run_every_fault(scenario(""), fault_modes()[GetParam()]);
  EXPECT_GT(r.points, 0);
  report("first pass", r);
}

TEST_P(PassFaults, ALaterPass) {
  ASSERT_TRUE(make_earlier_index());
  write_later_home();
  ModeReport r = run_every_fault(scenario(start), fault_modes()[GetParam()]);
  EXPECT_GT(r.points, 0);
  report("later pass", r);
  // The run without faults did what the scenario is about.
  std::optional<Db> db = open_as_is(index_file);
  ASSERT_TRUE(db);
  EXPECT_EQ(threads_state(*db),
            "Fix login | /home/me/app | 0 | conv-a/claude-code,conv-c/claude-code\n");
}

TEST_P(PassFaults, VornDevIndex) {
  ASSERT_TRUE(make_earlier_index());
  write_later_home();
  ModeReport r = run_every_fault(scenario(start, true), fault_modes()[GetParam()]);
  EXPECT_GT(r.points, 0);
  report("vorn-dev index", r);
}

bool PassFaults::make_earlier_index() {
  write_earlier_home();
  int status = 0;
  testing::run_vorn_dev({"index"}, &status);
  if (status != 0) return false;
  {
    std::optional<Db> db = open_index();
    if (!db) return false;
    // A handed over at 10:00; C began a minute later in the same folder.
    if (!db->exec("INSERT INTO threads (thread_id, started_at, title, project, awaiting) VALUES "
                  "('handed', 1, 'Fix login', '/home/me/app', "
                  "CAST(strftime('%s', '2026-03-02T10:00:00') AS INTEGER) * 1000);"
                  "INSERT INTO thread_members (thread_id, session_id, source, joined_at) VALUES "
                  "('handed', 'conv-a', 'claude-code', 1);") ||
        !db->exec("PRAGMA wal_checkpoint(TRUNCATE)"))
      return false;
  }
  start = home.at("earlier.sqlite");
  copy_index(index_file, start);
  return true;
}

INSTANTIATE_TEST_SUITE_P(Faults, PassFaults, ::testing::Range<size_t>(0, fault_modes().size()),
                         mode_test_name);

}  // namespace
}  // namespace vorn::faults
