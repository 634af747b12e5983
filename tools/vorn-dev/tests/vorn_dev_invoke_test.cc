// `vorn-dev invoke` as a person (and later checks) drive it: the list of
// commands, answers on stdout with status 0, rejections on stderr with status
// 2, arguments from a file, and settings that persist in the real index
// between runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/json/json_util.h"
#include "tests/support/fake_backend.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace vorn {
namespace {

testing::ProgramResult invoke(std::vector<std::string> args) {
  args.insert(args.begin(), {testing::bin_dir() + "/vorn-dev", "invoke"});
  return testing::run_program(args);
}

TEST(VornDevInvoke, ListsEveryCatalogueCommandWithItsKind) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::ProgramResult r = invoke({"--list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<json> catalogue =
      parse_json(testing::read_file(std::string(VORN_SOURCE_DIR) + "/commands/catalogue.json"));
  ASSERT_TRUE(catalogue);
  std::string want;
  int sync = 0, async = 0;
  for (const json& c : (*catalogue)["commands"]) {
    want += c["name"].get<std::string>() + " " + c["kind"].get<std::string>() + "\n";
    (c["kind"] == "S" ? sync : async)++;
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(sync, 24);
  EXPECT_EQ(async, 58);
}

TEST(VornDevInvoke, AnswersRejectionsAndUnknownNames) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"brief_status"}, 0, "true\n", ""},
      {{"set_brief", R"({"on": false})"}, 0, "true\n", ""},
      {{"brief_status", "{}"}, 0, "false\n", ""},  // stored in the index by the run before
      {{"set_brief", "{}"},
       2,
       "",
       "invalid args `on` for command `set_brief`: command set_brief missing required key on\n"},
      {{"set_brief", R"({"on":"yes"})"},
       2,
       "",
       "invalid args `on` for command `set_brief`: invalid type: string \"yes\", expected a "
       "boolean\n"},
      {{"brief_status ", "{}"}, 2, "", "Command brief_status  not found\n"},
      {{"Brief_status"}, 2, "", "Command Brief_status not found\n"},
      {{"extension_status"}, 0, "{\"connected\":false,\"secondsAgo\":null}\n", ""},
      {{"index_stats"}, 0, "[0,0]\n", ""},
      {{"import_export", R"({"json": "[]"})"},
       2,
       "",
       "That does not look like a conversation export. Vorn reads the conversations.json from "
       "Claude or ChatGPT, and the My Activity file from Google Takeout.\n"},
  };
  for (const Case& c : cases) {
    testing::ProgramResult r = invoke(c.args);
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

TEST(VornDevInvoke, ArgumentsFromAFileAndMistakesOnTheCommandLine) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  std::string file =
      home.write("args.json", R"({"on": true, "note": ")" + std::string(1 << 20, 'n') + "\"}");
  testing::ProgramResult r = invoke({"set_counting", "@" + file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(invoke({"counting"}).out, "true\n");

  r = invoke({"counting", "@" + home.at("missing.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
  r = invoke({"set_brief", "{on: true}"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorn-dev: the arguments are not JSON: {on: true}\n");
  EXPECT_EQ(invoke({}).status, 1);
  EXPECT_EQ(invoke({"a", "{}", "b"}).status, 1);
}

// --live reaches the services the application uses: the extension comes over
// HTTP from a web site on this machine (VORN_WEB_ORIGIN), is unpacked into
// Downloads, and the folder is shown through the desktop (no file manager on
// the bus here, so through its opener, a stand-in that notes what it was
// given). Without --live the same call sends nothing.
TEST(VornDevInvoke, LiveReachesTheWebSiteAndTheDesktop) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  testing::FakeBackend site;
  site.answer("GET", "/vorn-extension.zip",
              {200, testing::make_zip({{"manifest.json", R"({"name":"Vorn"})"},
                                       {"background.js", "// the worker"}})});
  std::string opened = home.at("opened.txt");
  std::string opener =
      home.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$OPENED\"\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  testing::EnvChanges env = {{"VORN_WEB_ORIGIN", site.origin()},
                             {"PATH", home.at("bin") + ":" + (path ? path : "/usr/bin:/bin")},
                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.at("no-bus")},
                             {"OPENED", opened}};
  std::string vorn_dev = testing::bin_dir() + "/vorn-dev";

  testing::ProgramResult headless =
      testing::run_program({vorn_dev, "invoke", "download_extension"}, env);
  EXPECT_EQ(headless.status, 2);
  EXPECT_EQ(headless.err, "Could not download the extension. Check your connection.\n");
  EXPECT_TRUE(site.requests().empty());

  testing::ProgramResult r =
      testing::run_program({vorn_dev, "invoke", "--live", "download_extension"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string folder = home.at("Downloads/vorn-extension");
  EXPECT_EQ(r.out, json_dump(json(folder)) + "\n");
  EXPECT_EQ(testing::read_file(folder + "/manifest.json"), R"({"name":"Vorn"})");
  EXPECT_EQ(testing::read_file(folder + "/background.js"), "// the worker");
  std::vector<testing::RecordedRequest> requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/vorn-extension.zip");
  // The opener runs on its own; its note is waited for.
  std::string said;
  for (int i = 0; i < 400 && said.empty(); i++) {
    said = testing::read_file(opened);
    if (said.empty()) ::usleep(50'000);
  }
  EXPECT_EQ(said, std::filesystem::canonical(folder).string() + "\n");
}

}  // namespace
}  // namespace vorn
