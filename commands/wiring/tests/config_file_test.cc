// Changing another program's JSON file: the file is read again just before
// it is replaced, links stay links, modes are kept, and files that are not
// plain readable regular files are never touched.
#include "commands/wiring/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "commands/wiring/mcp_clients.h"
#include "commands/wiring/recall_hook.h"
#include "commands/wiring/tests/wiring_fixture.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Whether the call wrote nothing for the file's reason `why`.
template <typename T>
bool refused_for(const std::expected<T, WiringRefusal>& r, ConfigRefusal why) {
  return !r && r.error().step == WiringRefusal::Step::kFile && r.error().file == why;
}

JsonEdit add_member(json& document) {
  if (!document.is_object()) return JsonEdit::kRefuse;
  document["ours"] = true;
  return JsonEdit::kWrite;
}

TEST(JsonFile, AnotherWriterBetweenReadAndRenameIsNotLost) {
  testing::TempHome home;
  std::string path = home.write("settings.json", R"({"step":1})");
  int edits = 0;
  std::expected<void, ConfigRefusal> ok = update_json_file(path, [&](json& document) {
    // The first time, another program rewrites the file while we work.
    if (++edits == 1) home.write("settings.json", R"({"step":2,"theirs":"new"})");
    return add_member(document);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(edits, 2);
  EXPECT_EQ(*parse_json(testing::read_file(path)),
            (json{{"ours", true}, {"step", 2}, {"theirs", "new"}}));

  // A file that changes before every rename is given up on, and left as the other program wrote it.
  edits = 0;
  ok = update_json_file(path, [&](json& document) {
    home.write("settings.json", "{\"step\":" + std::to_string(100 + ++edits) + "}");
    document["edits"] = edits;
    return JsonEdit::kWrite;
  });
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), ConfigRefusal::kKeepsChanging);
  EXPECT_GT(edits, 1);
  EXPECT_EQ(testing::read_file(path), "{\"step\":" + std::to_string(100 + edits) + "}");
  EXPECT_EQ(leftovers(home.path(), "settings.json"), std::vector<std::string>{});

  // The file appearing where there was none counts as a change too.
  std::string fresh = home.at("fresh.json");
  edits = 0;
  ok = update_json_file(fresh, [&](json& document) {
    if (++edits == 1) home.write("fresh.json", R"({"theirs":1})");
    return add_member(document);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(*parse_json(testing::read_file(fresh)), (json{{"ours", true}, {"theirs", 1}}));
}

TEST(JsonFile, ALinkedDotfileStaysALink) {
  testing::TempHome home;
  std::string real = home.write("dotfiles/claude.json", R"({"projects":{}})");
  fs::create_symlink("dotfiles/claude.json", home.at(".claude.json"));
  ASSERT_TRUE(update_json_file(home.at(".claude.json"), add_member));
  EXPECT_TRUE(fs::is_symlink(home.at(".claude.json")));
  EXPECT_EQ(testing::read_file(real), "{\n  \"ours\": true,\n  \"projects\": {}\n}\n");
  EXPECT_EQ(leftovers(home.at("dotfiles"), "claude.json"), std::vector<std::string>{});
  EXPECT_EQ(read_json_file(home.at(".claude.json")), *parse_json(testing::read_file(real)));

  // A link that leads nowhere (or in a circle) is not followed into a new file.
  fs::create_symlink(home.at("gone.json"), home.at("dangling.json"));
  EXPECT_EQ(update_json_file(home.at("dangling.json"), add_member).error(),
            ConfigRefusal::kUnreadable);
  EXPECT_EQ(read_json_file(home.at("dangling.json")), std::nullopt);
  EXPECT_FALSE(fs::exists(home.at("gone.json")));
  EXPECT_TRUE(fs::is_symlink(home.at("dangling.json")));
}

TEST(JsonFile, TheModeIsKeptAndNothingIsRewrittenNeedlessly) {
  testing::TempHome home;
  std::string path = home.write("cfg.json", R"({"b":1})");
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(update_json_file(path, add_member));
  EXPECT_EQ(file_mode(path), 0644u);
  chmod(path.c_str(), 0640);
  struct stat before {};
  stat(path.c_str(), &before);
  // Already holding exactly what the edit makes: the file is not replaced.
  ASSERT_TRUE(update_json_file(path, add_member));
  struct stat after {};
  stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(file_mode(path), 0640u);
  // An edit with nothing to do writes nothing, whatever the file's order.
  home.write("cfg.json", R"({"z":1,"a":2})");
  ASSERT_TRUE(update_json_file(path, [](json&) { return JsonEdit::kNothing; }));
  EXPECT_EQ(testing::read_file(path), R"({"z":1,"a":2})");
}

TEST(JsonFile, EntriesThatAreNotRegularFilesAreNeverOpenedOrReplaced) {
  testing::TempHome home;
  std::string fifo = home.at("fifo.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: a blocking open would hang
  fs::create_directories(home.at("folder.json/inner"));
  for (const std::string& path : {fifo, home.at("folder.json")}) {
    EXPECT_EQ(read_json_file(path), std::nullopt) << path;
    std::expected<void, ConfigRefusal> r = update_json_file(path, add_member);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), ConfigRefusal::kUnreadable) << path;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(home.at("folder.json/inner")));
  // A path through a regular file: nothing can be read or made there.
  home.write("plain", "x");
  EXPECT_EQ(update_json_file(home.at("plain/cfg.json"), add_member).error(),
            ConfigRefusal::kUnreadable);
  EXPECT_EQ(testing::read_file(home.at("plain")), "x");
}

TEST(JsonFile, FilesOverTheCapAreNotRead) {
  testing::TempHome home;
  std::string path = home.at("huge.json");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kConfigFileCap + 1), 0);  // sparse: no disk, no memory
  close(fd);
  EXPECT_EQ(read_json_file(path), std::nullopt);
  EXPECT_EQ(update_json_file(path, add_member).error(), ConfigRefusal::kUnreadable);
  EXPECT_EQ(fs::file_size(path), kConfigFileCap + 1);
}

// A Claude Code state of about 50 MB: a thousand projects, each with a
// prompt history holding pasted texts.
TEST(JsonFile, A50MegabyteStateIsChangedWithEverythingKept) {
  testing::TempHome home;
  json state = {{"numStartups", 4000}, {"mcpServers", {{"github", {{"command", "npx"}}}}}};
  std::string pasted(5400, 'w');
  for (int p = 0; p < 1000; p++) {
    json history = json::array();
    for (int h = 0; h < 10; h++)
      history.push_back({{"display", "[Pasted text #1] prompt " + std::to_string(h)},
                         {"pastedContents", {{"1", {{"type", "text"}, {"content", pasted}}}}}});
    state["projects"]["/home/ada/src/project-" + std::to_string(p)] = {
        {"history", std::move(history)}, {"lastCost", p * 0.25}, {"hasTrustDialogAccepted", true}};
  }
  // Written as the writer prints it, so the expected file is this text with the entry added.
  std::string text = json_file_text(state);
  state = json();
  ASSERT_GT(text.size(), 50u << 20);
  std::string path = home.write(".claude.json", text);

  CommandPaths paths;
  paths.home = home.path();
  paths.programs = home.at("bin");
  home.write("bin/vorn-mcp", "");
  ASSERT_EQ(connect_client(paths, "claude-code"), path);
  std::string github = "\"github\": {\n      \"command\": \"npx\"\n    }";
  ASSERT_NE(text.find(github), std::string::npos);
  text.insert(text.find(github) + github.size(), ",\n    \"vorn\": {\n      \"args\": [],\n      \"command\": \"" +
                                                  home.at("bin/vorn-mcp") + "\"\n    }");
  EXPECT_TRUE(testing::read_file(path) == text);  // not printed when it fails: 50 MB
}

// Runs `body` in a child process that cannot read or write what its owner
// (root, when the tests run as root) could; answers its exit status.
template <typename Body>
int as_another_user(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
         setresuid(65534, 65534, 65534) != 0))
      _exit(99);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JsonFile, UnreadableFilesAndReadOnlyFoldersAreLeftAsTheyWere) {
  testing::TempHome home;
  // The other user must reach the home; what it owns stands for the person's files.
  chmod(home.path().c_str(), 0755);
  uid_t user = geteuid() == 0 ? 65534 : geteuid();
  gid_t group = geteuid() == 0 ? 65534 : getegid();
  CommandPaths paths;
  paths.home = home.path();
  paths.app_support = home.at(".config");
  paths.programs = home.at("bin");
  home.write("bin/vorn-mcp", "");

  // Unreadable: Claude Code's state.
  std::string state = home.write(".claude.json", R"({"projects":{}})");
  ASSERT_EQ(chown(state.c_str(), user, group), 0);
  chmod(state.c_str(), 0200);
  // A read-only folder: Cursor's, with a file that could be read and changed in place.
  std::string cursor = home.write(".cursor/mcp.json", R"({"mcpServers":{}})");
  ASSERT_EQ(chown(home.at(".cursor").c_str(), user, group), 0);
  ASSERT_EQ(chown(cursor.c_str(), user, group), 0);
  chmod(cursor.c_str(), 0600);
  chmod(home.at(".cursor").c_str(), 0500);
  // A read-only folder where the file would be created: Claude's settings.
  fs::create_directories(home.at(".claude"));
  ASSERT_EQ(chown(home.at(".claude").c_str(), user, group), 0);
  chmod(home.at(".claude").c_str(), 0500);

  EXPECT_EQ(as_another_user([&] {
              return refused_for(connect_client(paths, "claude-code"), ConfigRefusal::kUnreadable);
            }),
            0);
  EXPECT_EQ(as_another_user([&] {
              return refused_for(connect_client(paths, "cursor"), ConfigRefusal::kNotWritten);
            }),
            0);
  EXPECT_EQ(as_another_user([&] { return !has_server_entry(paths, *find_mcp_client("claude-code")); }), 0);
  EXPECT_EQ(as_another_user([&] {
              return refused_for(set_recall_hook(paths, true), ConfigRefusal::kNotWritten);
            }),
            0);
  EXPECT_EQ(as_another_user([&] { return set_recall_hook(paths, false); }), 0);  // nothing to take out
  EXPECT_EQ(as_another_user([&] { return !recall_hook_installed(paths); }), 0);
  // The other user can do what it is allowed to: Claude Desktop's file in its own folder.
  fs::create_directories(home.at(".config"));
  ASSERT_EQ(chown(home.at(".config").c_str(), user, group), 0);
  EXPECT_EQ(as_another_user([&] { return connect_client(paths, "claude-desktop").has_value(); }), 0);

  chmod(state.c_str(), 0600);
  chmod(home.at(".cursor").c_str(), 0700);
  EXPECT_EQ(testing::read_file(state), R"({"projects":{}})");
  EXPECT_EQ(testing::read_file(cursor), R"({"mcpServers":{}})");
  EXPECT_EQ(leftovers(home.at(".cursor"), "mcp.json"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home.at(".claude/settings.json")));
  EXPECT_EQ(leftovers(home.path(), ""),
            (std::vector<std::string>{".claude", ".claude.json", ".config", ".cursor", "bin"}));
}

// A file made read-only in a writable folder says "leave me as I am": its
// bytes, mode and inode stay, and the answer is the one for a file that
// cannot be written. As root (where the system's access check lets anything
// through) and as the file's owner alike, and also run as the file's owner
// when the tests run as root.
TEST(JsonFile, ReadOnlyFilesAreNeverReplaced) {
  testing::TempHome home;
  chmod(home.path().c_str(), 0755);
  CommandPaths paths;
  paths.home = home.path();
  paths.programs = home.at("bin");
  home.write("bin/vorn-mcp", "");
  struct Case {
    const char* what;
    const char* file;
    unsigned mode;
    std::function<bool()> refused;  // answered that the file is read-only
    const char* text = R"({"theme":"dark","mcpServers":{}})";
  } cases[] = {
      {"connect_mcp, Claude Code", ".claude.json", 0444,
       [&] { return refused_for(connect_client(paths, "claude-code"), ConfigRefusal::kReadOnly); }},
      {"connect_mcp, Cursor", ".cursor/mcp.json", 0444,
       [&] { return refused_for(connect_client(paths, "cursor"), ConfigRefusal::kReadOnly); }},
      {"connect_mcp, owner may only read", ".cursor/mcp.json", 0466,
       [&] { return refused_for(connect_client(paths, "cursor"), ConfigRefusal::kReadOnly); }},
      {"set_recall on", ".claude/settings.json", 0444,
       [&] { return refused_for(set_recall_hook(paths, true), ConfigRefusal::kReadOnly); }},
      {"set_recall off, an entry to take out", ".claude/settings.json", 0400,
       [&] { return refused_for(set_recall_hook(paths, false), ConfigRefusal::kReadOnly); },
       R"({"hooks":{"UserPromptSubmit":[{"hooks":[{"command":"/opt/vorn-mcp hook recall"}]}]}})"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::string path = home.write(c.file, text);
    std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    struct stat before {};
    stat(path.c_str(), &before);
    EXPECT_TRUE(c.refused()) << c.what;
    // The same, run as the file's owner.
    struct stat owner {};
    stat(folder.c_str(), &owner);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      stat(path.c_str(), &before);
      EXPECT_EQ(as_another_user(c.refused), 0) << c.what << ", as the owner";
    }
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(testing::read_file(path), text) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(file_mode(path), c.mode) << c.what;
    for (const std::string& name : leftovers(folder, ""))
      EXPECT_FALSE(name.ends_with(".tmp")) << c.what << ": " << name;
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), owner.st_uid, owner.st_gid), 0);
    }
    fs::remove(path);
  }

  // Nothing to change in a read-only file is no failure: switching off finds nothing to take out.
  std::string settings = home.write(".claude/settings.json", R"({"theme":"dark"})");
  chmod(settings.c_str(), 0444);
  EXPECT_TRUE(set_recall_hook(paths, false));
  EXPECT_EQ(testing::read_file(settings), R"({"theme":"dark"})");
  // Writable again, the same call goes through.
  chmod(settings.c_str(), 0644);
  EXPECT_TRUE(set_recall_hook(paths, true));
  EXPECT_TRUE(recall_hook_installed(paths));
}

// Run as the superuser (as in a container, or under sudo with the person's
// home), a file of the person's is theirs after the write as before: owner,
// group and mode kept, and a file its owner may write is written, not
// refused as if the superuser were "other".
TEST(JsonFile, AsTheSuperuserAnotherUsersFileIsWrittenAndStaysTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser writes another user's files";
  testing::TempHome home;
  CommandPaths paths;
  paths.home = home.path();
  paths.programs = home.at("bin");
  home.write("bin/vorn-mcp", "");
  struct Case {
    const char* what;
    const char* file;
    unsigned mode;
    std::function<bool()> call;  // whether it succeeded
  } cases[] = {
      {"connect_mcp, 0644", ".claude.json", 0644,
       [&] { return connect_client(paths, "claude-code").has_value(); }},
      {"connect_mcp, 0600", ".cursor/mcp.json", 0600,
       [&] { return connect_client(paths, "cursor").has_value(); }},
      {"set_recall, 0640", ".claude/settings.json", 0640,
       [&] { return set_recall_hook(paths, true).has_value(); }},
  };
  for (const Case& c : cases) {
    std::string path = home.write(c.file, R"({"theme":"dark"})");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    EXPECT_TRUE(c.call()) << c.what;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << c.what;
    EXPECT_EQ(st.st_gid, 65534u) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    std::optional<json> doc = read_json_file(path);
    ASSERT_TRUE(doc) << c.what;
    EXPECT_EQ((*doc)["theme"], "dark") << c.what;
    EXPECT_GT(doc->size(), 1u) << c.what << ": our entry";
  }
}

// A file with a second name (a hard link a dotfiles folder keeps) is left
// with both names and its text, and the refusal says why.
TEST(JsonFile, AHardLinkedFileIsRefusedWithItsReason) {
  testing::TempHome home;
  CommandPaths paths;
  paths.home = home.path();
  paths.programs = home.at("bin");
  home.write("bin/vorn-mcp", "");
  std::string text = R"({"theme":"dark"})";
  std::string state = home.write(".claude.json", text);
  std::string settings = home.write(".claude/settings.json", text);
  fs::create_directories(home.at("dotfiles"));
  ASSERT_EQ(link(state.c_str(), home.at("dotfiles/claude.json").c_str()), 0);
  ASSERT_EQ(link(settings.c_str(), home.at("dotfiles/settings.json").c_str()), 0);
  EXPECT_TRUE(refused_for(connect_client(paths, "claude-code"), ConfigRefusal::kHardLinked));
  EXPECT_TRUE(refused_for(set_recall_hook(paths, true), ConfigRefusal::kHardLinked));
  for (const std::string& path :
       {state, settings, home.at("dotfiles/claude.json"), home.at("dotfiles/settings.json")}) {
    EXPECT_EQ(testing::read_file(path), text) << path;
    EXPECT_EQ(fs::hard_link_count(path), 2u) << path;
  }
  EXPECT_EQ(leftovers(home.at(".claude"), "settings.json"), std::vector<std::string>{});
  // Through a symbolic link instead, the dotfile stays linked and is written.
  fs::remove(state);
  fs::create_symlink(home.at("dotfiles/claude.json"), state);
  EXPECT_TRUE(connect_client(paths, "claude-code").has_value());
  EXPECT_TRUE(fs::is_symlink(state));
  EXPECT_EQ((*read_json_file(state))["theme"], "dark");
}

}  // namespace
}  // namespace vorn::commands
