// Shared by the wiring tests: a throw-away home, a program folder holding a
// stand-in "vorn-mcp", and the wiring commands behind a router.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/counters/counter_commands.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "commands/wiring/refusal_texts.h"
#include "commands/wiring/wiring_commands.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {

class WiringTest : public ::testing::Test {
 protected:
  WiringTest() {
    programs = home.at("opt/vorn/bin");
    home.write("opt/vorn/bin/vorn-mcp", "#!/bin/sh\n");
    tool_server = programs + "/vorn-mcp";
    context.paths.programs = programs;
  }

  // The router is made on first use, so a test can change the context before.
  Router& router() {
    if (!router_) {
      CommandTable table;
      register_wiring_commands(table);
      register_counter_commands(table);
      EXPECT_TRUE(table.problems().empty());
      router_.emplace(std::move(table), context);
    }
    return *router_;
  }
  Answer call(std::string_view name, std::string args = "{}") {
    std::optional<Answer> a = call_and_wait(router(), name, std::move(args));
    EXPECT_TRUE(a) << name;
    return a.value_or(Answer::reject("not found"));
  }
  // The resolved answer's JSON text (a rejection fails the test).
  std::string resolved(std::string_view name, std::string args = "{}") {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.resolved) << name << ": " << a.text;
    return a.text;
  }
  // The answer as the page gets it: the resolved JSON text, or the
  // rejection's text after "rejected: ".
  std::string answered(std::string_view name, std::string args) {
    Answer a = call(name, std::move(args));
    return a.resolved ? a.text : refused(a.text);
  }
  std::string connect(std::string_view client) {
    return answered("connect_mcp", std::string(R"({"client":")") + std::string(client) + "\"}");
  }
  std::string set_recall(bool on) {
    return answered("set_recall", on ? R"({"on":true})" : R"({"on":false})");
  }
  static std::string refused(const std::string& text) { return "rejected: " + text; }
  static bool is_refusal(const std::string& answer) { return answer.starts_with("rejected: "); }
  // What connect_mcp and set_recall reject with for a reason.
  static std::string connect_refused(std::string_view client, ConfigRefusal why) {
    return refused(connect_refusal_text(client, why));
  }
  static std::string recall_refused(ConfigRefusal why) { return refused(recall_refusal_text(why)); }
  // A JSON string's text, as the answers carry paths.
  static std::string quoted(const std::string& text) { return json(text).dump(); }

  testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::string programs;
  std::string tool_server;

 private:
  std::optional<Router> router_;
};

// Makes the file look untouched for a minute: a blank file counts as empty
// only once it has stayed so (a fresh one may be another program's rewrite
// caught between truncating and writing).
inline void settle(const std::string& path) {
  struct timeval minute_ago[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  EXPECT_EQ(utimes(path.c_str(), minute_ago), 0) << path;
}

inline unsigned file_mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Entries of a folder other than the given one (temporary files left
// behind, say), sorted.
inline std::vector<std::string> leftovers(const std::string& folder, const std::string& keep) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vorn::commands
