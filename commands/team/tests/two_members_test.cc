// Two people on one team, end to end, as separate programs: each has a home
// of their own (Bob's Dropbox is the same folder as Ann's, as their sync
// client would make it), fills an index with vorn-dev fixture, and works the
// team through `vorn-dev invoke`: start and join, share a handover and a
// project each way, list and read each other's. Ann's project file is then
// published again by vorn-mcp's publish_to_team, which must write the same
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json/json_util.h"
#include "recall/team/team_context.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// One person's side of the team: the folder given to every program this member runs as HOME, so
// each program sees only that person's index and settings.
struct Member {
  std::string home;

  // The first argument picks the binary. "vorn-mcp" runs vorn-mcp with the remaining arguments;
  // anything else runs vorn-dev with all of them, so {"invoke", "team_code", "{}"} becomes
  // vorn-dev invoke team_code {}. The file named by `input` is given to the program as its input.
  testing::ProgramResult run(const std::vector<std::string>& args,
                             const std::string& input = "/dev/null") const {
    std::vector<std::string> argv = {args[0] == "vorn-mcp" ? testing::bin_dir() + "/vorn-mcp"
                                                           : testing::bin_dir() + "/vorn-dev"};
    // Only for vorn-mcp is the first argument dropped: it named the binary, whereas for vorn-dev
    // it is the subcommand itself.
    argv.insert(argv.end(), args.begin() + (args[0] == "vorn-mcp" ? 1 : 0), args.end());
    return testing::run_program(argv, {{"HOME", home}}, input);
  }
  // The command's answer as JSON; a failed call fails the test.
  json invoke(const std::string& name, const json& args = json::object()) const {
    // The arguments travel as one JSON text argument, and the answer is whatever the command
    // prints. When that does not parse, JSON null comes back, so the caller's own comparison fails
    // as well.
    testing::ProgramResult r = run({"invoke", name, json_dump(args)});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    std::optional<json> answer = parse_json(r.out);
    EXPECT_TRUE(answer) << name << ": " << r.out;
    return answer.value_or(json());
  }
};

// One fixture session in the shape the `fixture` command stores. The project name is the path's
// last component, so "/src/shop" gives "shop". Each turn becomes a two-element [role, body] array.
json session(const std::string& id, const std::string& project_path, int64_t ended_at,
             const std::vector<std::pair<std::string, std::string>>& turns) {
  json t = json::array();
  for (const auto& [role, body] : turns) t.push_back({role, body});
  return {{"session_id", id},
          {"source", "codex"},
          {"title", "Title of " + id},
          {"project", fs::path(project_path).filename().string()},
          {"project_path", project_path},
          {"branch", "main"},
          {"ended_at", ended_at},
          {"active_minutes", 5},
          {"turns", t}};
}

// The file's text with its "shared: " time taken out.
std::string without_shared_time(std::string text) {
  // Removes the text from the newline before "shared: " up to, but not including, the next
  // newline, so "a\nshared: 5\nb" becomes "a\nb". When that line is the last one, find gives npos
  // and erase takes everything to the end.
  size_t at = text.find("\nshared: ");
  if (at == std::string::npos) return text;
  size_t end = text.find('\n', at + 1);
  return text.erase(at, end - at);
}

// Both members live under one TempHome, each in a folder named after them, and their fixtures are
// stored before any test body runs.
class TwoMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    ann.home = home.at("ann");
    bob.home = home.at("bob");
    fs::create_directories(ann.home + "/Dropbox");
    fs::create_directories(bob.home);
    // Bob's Dropbox is a link to Ann's, so one team folder is reached by two different paths. The
    // test uses either path depending on whose view it checks.
    fs::create_directory_symlink(ann.home + "/Dropbox", bob.home + "/Dropbox");
    // Ann says "Always use pnpm for installs." in two projects, /src/shop and /src/site. This is
    // what later gives her a context file in the team folder.
    fill(ann,
         json::array({session("a1", "/src/shop", 3000,
                              {{"You", "Always use pnpm for installs."}, {"Assistant", "Noted."}}),
                      session("a2", "/src/site", 2000,
                              {{"You", "Always use pnpm for installs."},
                               {"You", "Make the checkout page load faster."},
                               {"Assistant", "Cached the cart query."}})}));
    fill(bob, json::array({session("b1", "/src/api", 4000,
                                   {{"You", "The rate limiter drops requests under load."},
                                    {"Assistant", "Raised the bucket size."}})}));
  }
  // The fixture file is named after the member's home folder, for example "ann-fixture.json", and
  // the count check expects "stored 2 sessions, 0 threads\n" for Ann.
  void fill(const Member& m, const json& sessions) {
    std::string file = home.write(fs::path(m.home).filename().string() + "-fixture.json",
                                  json_dump(json{{"sessions", sessions}}));
    testing::ProgramResult r = m.run({"fixture", file});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "stored " + std::to_string(sessions.size()) + " sessions, 0 threads\n");
  }

  testing::TempHome home;
  Member ann, bob;
};

TEST_F(TwoMembers, StartJoinShareAndReadEachOthers) {
  ASSERT_EQ(ann.invoke("set_team_name", {{"name", "Ann Lee"}}), true);
  ASSERT_EQ(bob.invoke("set_team_name", {{"name", "Bob"}}), true);
  // With only a Dropbox folder in Ann's home, the answer is a single [name, folder] pair that
  // suggests "Vorn Team" inside it.
  json options = ann.invoke("team_folder_options");
  EXPECT_EQ(options, json::parse("[[\"Dropbox\"," +
                                 json_dump(json(ann.home + "/Dropbox/Vorn Team")) + "]]"));

  // The team folder actually made is "vorn-team-<code>" in Ann's Dropbox, not the suggested "Vorn
  // Team" folder.
  json code = ann.invoke("start_team");
  ASSERT_TRUE(code.is_string()) << code;
  std::string team = ann.home + "/Dropbox/vorn-team-" + code.get<std::string>();
  EXPECT_TRUE(fs::is_directory(team));
  // Bob types the code in capitals with spaces around it.
  std::string typed = "  " + code.get<std::string>() + " ";
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(bob.invoke("join_team", {{"code", typed}}),
            json::parse(R"({"joined":true,"understood":true})"));
  // Bob's stored code equals the code Ann was given, so joining trimmed the spaces and undid the
  // capitals.
  EXPECT_EQ(bob.invoke("team_code"), code);
  std::string bob_team = bob.home + "/Dropbox/vorn-team-" + code.get<std::string>();

  // Only the session id and title differ between the two handovers; the other fields are fixed
  // placeholders.
  auto handover = [](const std::string& id, const std::string& title) {
    return json{{"sessionId", id},   {"title", title},  {"source", "codex"},
                {"resumePoint", ""}, {"when", "today"}, {"project", "x"}};
  };
  EXPECT_EQ(ann.invoke("share_handover", handover("a2", "Checkout: make it fast")), true);
  EXPECT_EQ(ann.invoke("share_project", {{"path", "/src/shop"}}), true);
  EXPECT_EQ(bob.invoke("share_handover", handover("b1", "Rate limiter")), true);
  EXPECT_EQ(bob.invoke("share_project", {{"path", "/src/api"}}), true);

  // Both see both handovers; each is "mine" only for its sender.
  for (const Member* m : {&ann, &bob}) {
    json list = m->invoke("team_handovers");
    ASSERT_EQ(list.size(), 2u) << list;
    for (const json& e : list) {
      bool anns = e["who"] == "Ann Lee";
      // An entry is "mine" exactly when its sender is the member doing the listing: true for Ann's
      // entry when Ann lists, false for it when Bob lists.
      EXPECT_EQ(e["mine"], anns == (m == &ann)) << e;
      EXPECT_EQ(e["title"], anns ? "Checkout: make it fast" : "Rate limiter");
      // The file name must be the one team_handover_file_name builds from sender, title and
      // session id.
      EXPECT_EQ(fs::path(e["path"].get<std::string>()).filename(),
                anns ? team_handover_file_name("Ann Lee", "Checkout: make it fast", "a2")
                     : team_handover_file_name("Bob", "Rate limiter", "b1"));
    }
    json projects = m->invoke("team_projects");
    ASSERT_EQ(projects.size(), 2u) << projects;
    for (const json& e : projects)
      EXPECT_EQ(e["mine"], (e["who"] == "Ann Lee") == (m == &ann)) << e;
  }

  // Each reads the other's handover: the body as written.
  std::string bobs_file =
      bob_team + "/handovers/" + team_handover_file_name("Bob", "Rate limiter", "b1");
  std::string anns_file =
      team + "/handovers/" + team_handover_file_name("Ann Lee", "Checkout: make it fast", "a2");
  // Ann reaches Bob's file through her own path to the team folder, which is the same file behind
  // Bob's link.
  json read_by_ann =
      ann.invoke("read_team_handover",
                 {{"path", team + "/handovers/" + fs::path(bobs_file).filename().string()}});
  ASSERT_TRUE(read_by_ann.is_string()) << read_by_ann;
  std::string bobs_body = parse_front_matter(testing::read_file(bobs_file)).body;
  // Ann's answer only has to end with the body, while Bob's answer below must equal the body
  // exactly.
  EXPECT_TRUE(read_by_ann.get<std::string>().ends_with(bobs_body));
  // The body carries the turn text from Bob's fixture session.
  EXPECT_NE(bobs_body.find("The rate limiter drops requests under load."), std::string::npos);
  json read_by_bob =
      bob.invoke("read_team_handover",
                 {{"path", bob_team + "/handovers/" + fs::path(anns_file).filename().string()}});
  ASSERT_TRUE(read_by_bob.is_string()) << read_by_bob;
  EXPECT_EQ(read_by_bob, parse_front_matter(testing::read_file(anns_file)).body);

  // And the other's project.
  json shop =
      bob.invoke("read_team_project", {{"path", bob_team + "/projects/shop.vorn-project.md"}});
  ASSERT_TRUE(shop.is_string()) << shop;
  // The project file is named after the project's folder name, so "shop" for /src/shop.
  EXPECT_NE(shop.get<std::string>().find("shop"), std::string::npos);
  json api = ann.invoke("read_team_project", {{"path", team + "/projects/api.vorn-project.md"}});
  ASSERT_TRUE(api.is_string()) << api;

  // Ann's handover wrote her context file (she said the same thing in two
  // projects); Bob's copy counts her among the members.
  EXPECT_TRUE(fs::exists(team + "/ann-lee.vorn-context.md"));
  // Bob's settings list the other members' context files. "file" is his own context file's name,
  // made from the name "Bob".
  json bobs_settings = bob.invoke("team_settings");
  EXPECT_EQ(bobs_settings["members"], json::parse(R"([["Ann Lee",1]])")) << bobs_settings;
  EXPECT_EQ(bobs_settings["file"], "bob.vorn-context.md");
  EXPECT_EQ(ann.invoke("team_settings")["sharing"], 1);

  // Neither may read outside the team's handovers.
  EXPECT_EQ(ann.invoke("read_team_handover", {{"path", "/etc/passwd"}}), json());
  // A path that starts inside the handovers folder but climbs out with ".." is answered with null,
  // just like a path elsewhere on the system.
  EXPECT_EQ(bob.invoke("read_team_handover",
                       {{"path", bob_team + "/handovers/../ann-lee.vorn-context.md"}}),
            json());

  // vorn-mcp's publish_to_team writes the same project file.
  std::string shop_file = team + "/projects/shop.vorn-project.md";
  // The file as share_project wrote it, kept to compare against what the tool writes next.
  std::string by_command = testing::read_file(shop_file);
  // One JSON-RPC message per line: the initialize request, the initialized notification, then the
  // tools/call for publish_to_team.
  std::string requests = home.write(
      "mcp-requests.jsonl",
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"publish_to_team","arguments":{"project_path":"/src/shop"}}})"
      "\n");
  // vorn-mcp reads the requests file as its input and runs as Ann, with her home.
  testing::ProgramResult mcp = ann.run({"vorn-mcp"}, requests);
  ASSERT_EQ(mcp.status, 0) << mcp.err;
  EXPECT_NE(mcp.out.find("Published shop to the team folder as shop.vorn-project.md."),
            std::string::npos)
      << mcp.out;
  std::string by_tool = testing::read_file(shop_file);
  EXPECT_TRUE(by_tool.starts_with("---\nproject: shop\nfrom: Ann Lee\nshared: ")) << by_tool;
  // Only the "shared: " time may differ between the two writes.
  EXPECT_EQ(without_shared_time(by_tool), without_shared_time(by_command));
  // Still two files: the tool replaced shop's file instead of adding a second one beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(team + "/projects"), fs::directory_iterator()), 2);
}

// "Ann", "ANN!" and "ANN!!" make the same file name, so what is tested here is which files each
// one may replace and which it counts as its own.
TEST_F(TwoMembers, NamesThatSlugAlikeShareFileNamesButNeverAContextFile) {
  ASSERT_EQ(ann.invoke("set_team_name", {{"name", "Ann"}}), true);
  ASSERT_EQ(bob.invoke("set_team_name", {{"name", "ANN!"}}), true);
  std::string code = ann.invoke("start_team").get<std::string>();
  ASSERT_EQ(bob.invoke("join_team", {{"code", code}})["joined"], true);
  std::string team = ann.home + "/Dropbox/vorn-team-" + code;
  // Ann's context file stands; the other "ann" never replaces or removes it.
  std::string ctx = "# Ann\n\nx\n\n- keep the tests green\n";
  // A context file written by hand under the shared name; Bob's renaming below must leave its
  // bytes alone.
  std::ofstream(team + "/ann.vorn-context.md") << ctx;
  EXPECT_EQ(bob.invoke("set_team_name", {{"name", "ANN!!"}}), true);
  EXPECT_EQ(testing::read_file(team + "/ann.vorn-context.md"), ctx);
  // The only context file there has the name Bob's own would have, so it is not counted as another
  // member's.
  EXPECT_EQ(bob.invoke("team_settings")["members"], json::array());  // their own file's name
  // Handovers of both are "mine" to both: the file name decides.
  EXPECT_EQ(ann.invoke("share_handover", {{"sessionId", "a1"},
                                          {"title", "T"},
                                          {"source", "codex"},
                                          {"resumePoint", ""},
                                          {"when", ""},
                                          {"project", ""}}),
            true);
  // Bob sees Ann's handover as "mine" because its file name matches the one his own name would
  // give.
  json list = bob.invoke("team_handovers");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["mine"], true);
  EXPECT_EQ(list[0]["who"], "Ann");
}

}  // namespace
}  // namespace vorn::commands
