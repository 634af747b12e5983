// The sign-in token and the extension download, against a stand-in web site
// on this machine with the real HTTP client and the real unpacker: where the
// token is kept, and that the earlier extension folder survives every failed
// download or bad archive.
#include "commands/account/account_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/account/access_token.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/net/curl_http_client.h"
#include "tests/support/fake_backend.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;
using testing::FakeBackend;
using testing::FakeReply;
using testing::make_zip;
using testing::ZipEntry;

constexpr const char* kZip = "/vorn-extension.zip";
constexpr const char* kNoConnection = "Could not download the extension. Check your connection.";
// Followed by the unpacker's reason.
constexpr const char* kBadArchive = "Downloaded it, but could not unzip it: ";
const std::string kNotAZip = std::string(kBadArchive) +
                             "it is not a zip archive (Unrecognized archive format).";

class Account : public ::testing::Test {
 protected:
  Account() {
    ::unsetenv("VORN_WEB_ORIGIN");
    context.http = &curl;
    context.backend = {"https://backend.invalid", "key", site.origin()};
    db = open_index();
    make_router();
  }
  ~Account() override { ::unsetenv("VORN_WEB_ORIGIN"); }

  void make_router() {
    router.reset();
    CommandTable table;
    register_account_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
  }
  Answer call(std::string_view name, const json& args = json::object()) {
    std::optional<Answer> a = call_and_wait(*router, name, json_dump(args));
    EXPECT_TRUE(a);
    return a.value_or(Answer{});
  }
  std::string folder() const { return home.at("Downloads/vorn-extension"); }
  // An earlier extension the person already loaded, with a file the new one lacks.
  void earlier_extension() {
    home.write("Downloads/vorn-extension/manifest.json", "old manifest");
    home.write("Downloads/vorn-extension/retired.js", "old");
  }
  void expect_earlier_extension_untouched() {
    EXPECT_EQ(testing::read_file(folder() + "/manifest.json"), "old manifest");
    EXPECT_EQ(testing::read_file(folder() + "/retired.js"), "old");
  }
  std::vector<std::string> downloads_listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.at("Downloads")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempHome home;
  FakeBackend site;
  platform::CurlHttpClient curl;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
};

TEST_F(Account, TheTokenLivesInTheSecretStoreOnly) {
  EXPECT_EQ(stored_access_token(context), std::nullopt);
  // An earlier version's settings row is read while the store holds no token.
  ASSERT_TRUE(settings_set(*db, "access_token", "legacy.token"));
  EXPECT_EQ(stored_access_token(context), "legacy.token");
  EXPECT_EQ(call("set_desktop_session", {{"accessToken", "first.token"}}).text, "null");
  EXPECT_EQ(call("set_desktop_session", {{"accessToken", "second.token"}}).text, "null");
  EXPECT_EQ(stored_access_token(context), "second.token");
  EXPECT_EQ(ports.secrets.items().at("access_token"), "second.token");
  EXPECT_EQ(settings_get(*db, "access_token"), "legacy.token");  // read, never written
  // Without a store the person is signed out, except for the old row.
  ports.secrets.set_available(false);
  settings_delete(*db, "access_token");
  EXPECT_EQ(stored_access_token(context), std::nullopt);
  EXPECT_EQ(call("set_desktop_session", {{"accessToken", "third.token"}}).text, "null");
  EXPECT_EQ(settings_get(*db, "access_token"), std::nullopt);
  Answer missing = call("set_desktop_session");
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.text,
            "invalid args `accessToken` for command `set_desktop_session`: command "
            "set_desktop_session missing required key accessToken");
}

// The refresh token renews the session: it is a secret of the access token's
// weight, kept beside it in the store and handed back to the pages at start.
TEST_F(Account, TheRefreshTokenLivesBesideTheAccessToken) {
  EXPECT_EQ(call("desktop_session").text, "null");
  EXPECT_EQ(call("set_desktop_session", {{"accessToken", "a.1"}, {"refreshToken", "r-1"}}).text, "null");
  EXPECT_EQ(ports.secrets.items().at("refresh_token"), "r-1");
  EXPECT_EQ(call("desktop_session").text, R"({"accessToken":"a.1","refreshToken":"r-1"})");
  // Sharing the access token alone leaves the refresh token as it is.
  call("set_desktop_session", {{"accessToken", "a.2"}});
  call("set_desktop_session", {{"accessToken", "a.3"}, {"refreshToken", nullptr}});
  EXPECT_EQ(call("desktop_session").text, R"({"accessToken":"a.3","refreshToken":"r-1"})");
  // One that could not travel as a header value is not kept.
  call("set_desktop_session", {{"accessToken", "a.4"}, {"refreshToken", "r 2"}});
  EXPECT_EQ(ports.secrets.items().at("refresh_token"), "r-1");
  // Without an access token the pair still comes back, to be renewed at once.
  ports.secrets.remove("access_token");
  EXPECT_EQ(call("desktop_session").text, R"({"accessToken":"","refreshToken":"r-1"})");
  // An empty one signs the pages out.
  call("set_desktop_session", {{"accessToken", ""}, {"refreshToken", ""}});
  EXPECT_FALSE(ports.secrets.items().contains("refresh_token"));
  EXPECT_EQ(call("desktop_session").text, "null");
  // Nothing of it ever reaches the settings.
  EXPECT_EQ(settings_get(*db, "refresh_token"), std::nullopt);
}

TEST_F(Account, DownloadsUnpacksAndReplacesTheEarlierFolder) {
  earlier_extension();
  home.write("Downloads/vorn-extension.zip", "an earlier archive that did not unpack");
  site.answer("GET", kZip,
              {200, make_zip({{"manifest.json", R"({"name":"Vorn"})"},
                              {"icons/", "", ZipEntry::Kind::kFolder},
                              {"icons/icon-16.png", "png"}})});
  Answer a = call("download_extension");
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(a.text, json_dump(json(folder())));
  EXPECT_EQ(testing::read_file(folder() + "/manifest.json"), R"({"name":"Vorn"})");
  EXPECT_EQ(testing::read_file(folder() + "/icons/icon-16.png"), "png");
  EXPECT_FALSE(fs::exists(folder() + "/retired.js"));
  // The archive took the earlier one's place and is gone once unpacked; no
  // temporary folder or file is left behind.
  EXPECT_EQ(downloads_listing(), (std::vector<std::string>{"vorn-extension"}));
  EXPECT_EQ(ports.revealer.revealed(), std::vector<std::string>{fs::canonical(folder()).string()});
  struct stat st;
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  auto seen = site.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/vorn-extension.zip");
}

std::string nested_folders(int depth) {
  std::string name;
  for (int i = 0; i < depth; i++) name += "a/";
  return name;
}

TEST_F(Account, ABadDownloadOrArchiveLeavesTheEarlierFolder) {
  std::vector<ZipEntry> too_many = {{"manifest.json", "{}"}};
  for (int i = 0; i < 1000; i++) too_many.push_back({std::to_string(i) + ".js", "x"});
  struct Case {
    const char* what;
    FakeReply reply;
    std::string message;
    bool archive_stays;
  } cases[] = {
      {"not found", {404, "<html>no</html>"}, kNoConnection, false},
      {"server error", {500, ""}, kNoConnection, false},
      {"a redirect to plain http",
       {302, "", {{"Location", "http://127.0.0.1:1/x.zip"}}},
       kNoConnection,
       false},
      // The unpacker's reason is said.
      {"a parent step",
       {200, make_zip({{"manifest.json", "{}"}, {"../escaped.js", "x"}})},
       std::string(kBadArchive) + "an entry escapes its folder (\"../escaped.js\").",
       true},
      {"a symlink",
       {200, make_zip({{"manifest.json", "{}"}, {"link", "../../..", ZipEntry::Kind::kSymlink}})},
       std::string(kBadArchive) + "an entry is not a plain file or folder (\"link\").",
       true},
      {"not a zip", {200, "<html>maintenance</html>"}, kNotAZip, true},
      {"too many entries",
       {200, make_zip(too_many)},
       std::string(kBadArchive) + "it holds more than 1000 entries.",
       true},
      // 120 KB naming 30,000 nested folders: a tree nobody could remove.
      {"30,000 nested folders",
       {200,
        make_zip({{"manifest.json", "{}"}, {nested_folders(30000), "", ZipEntry::Kind::kFolder}})},
       std::string(kBadArchive) + "an entry's name is longer than 1024 bytes.",
       true},
      // The name said is cut short.
      {"files, then folders nested too deep",
       {200, make_zip({{"manifest.json", "{}"},
                       {"icons/16.png", "png"},
                       {nested_folders(40) + "deep.js", "x"}})},
       std::string(kBadArchive) + "its folders are nested deeper than 16 (\"" +
           nested_folders(39) + "a\u2026\").",
       true},
  };
  for (const Case& c : cases) {
    earlier_extension();
    site.answer("GET", kZip, c.reply);
    Answer a = call("download_extension");
    EXPECT_FALSE(a.resolved) << c.what;
    EXPECT_EQ(a.text, c.message) << c.what;
    expect_earlier_extension_untouched();
    EXPECT_FALSE(fs::exists(home.at("Downloads/escaped.js"))) << c.what;
    std::vector<std::string> expected = {"vorn-extension"};
    if (c.archive_stays) expected.push_back("vorn-extension.zip");
    EXPECT_EQ(downloads_listing(), expected) << c.what;
    fs::remove(home.at("Downloads/vorn-extension.zip"));
  }
  EXPECT_TRUE(ports.revealer.revealed().empty());
}

// However many tries end with an archive that does not unpack, Downloads
// holds one "vorn-extension.zip": the latest download. A failed download
// adds nothing; a good one replaces the archive, unpacks it and removes it.
TEST_F(Account, BadArchivesLeaveOneArchiveBehind) {
  for (int i = 0; i < 11; i++) {
    site.answer("GET", kZip, {200, "<html>maintenance " + std::to_string(i) + "</html>"});
    Answer a = call("download_extension");
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, kNotAZip);
  }
  EXPECT_EQ(downloads_listing(), std::vector<std::string>{"vorn-extension.zip"});
  EXPECT_EQ(testing::read_file(home.at("Downloads/vorn-extension.zip")),
            "<html>maintenance 10</html>");

  site.answer("GET", kZip, {503, "down"});
  EXPECT_EQ(call("download_extension").text, kNoConnection);
  EXPECT_EQ(downloads_listing(), std::vector<std::string>{"vorn-extension.zip"});
  EXPECT_EQ(testing::read_file(home.at("Downloads/vorn-extension.zip")),
            "<html>maintenance 10</html>");

  site.answer("GET", kZip, {200, make_zip({{"manifest.json", "{}"}})});
  EXPECT_TRUE(call("download_extension").resolved);
  EXPECT_EQ(downloads_listing(), std::vector<std::string>{"vorn-extension"});
}

TEST_F(Account, AFolderLinkIsReplacedNotFollowed) {
  home.write("elsewhere/keep.txt", "keep");
  fs::create_directories(home.at("Downloads"));
  fs::create_directory_symlink(home.at("elsewhere"), folder());
  site.answer("GET", kZip, {200, make_zip({{"manifest.json", "{}"}})});
  ASSERT_TRUE(call("download_extension").resolved);
  EXPECT_FALSE(fs::is_symlink(folder()));
  EXPECT_EQ(testing::read_file(folder() + "/manifest.json"), "{}");
  EXPECT_EQ(testing::read_file(home.at("elsewhere/keep.txt")), "keep");
}

TEST_F(Account, WhereTheDownloadComesFrom) {
  FakeBackend other;
  other.answer("GET", kZip, {200, make_zip({{"manifest.json", "other"}})});
  ::setenv("VORN_WEB_ORIGIN", (other.origin() + "/").c_str(), 1);
  ASSERT_TRUE(call("download_extension").resolved);
  EXPECT_EQ(testing::read_file(folder() + "/manifest.json"), "other");
  EXPECT_TRUE(site.requests().empty());
  EXPECT_EQ(other.requests().size(), 1u);

  ::unsetenv("VORN_WEB_ORIGIN");
  context.backend.default_web_origin = "";
  make_router();
  Answer none = call("download_extension");
  EXPECT_FALSE(none.resolved);
  EXPECT_EQ(none.text, "No web address is configured for this build.");

  context.backend.default_web_origin = site.origin();
  context.paths.home.reset();
  context.paths.downloads.reset();
  make_router();
  Answer homeless = call("download_extension");
  EXPECT_EQ(homeless.text, "No home directory.");
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(Account, TheRealExtensionArchive) {
  std::string zip = home.at("packed.zip");
  testing::ProgramResult packed = testing::run_program(
      {"/usr/bin/python3", std::string(VORN_SOURCE_DIR) + "/shell/extension/pack", zip});
  if (packed.status != 0) GTEST_SKIP() << "the extension could not be packed: " << packed.err;
  site.answer("GET", kZip, {200, testing::read_file(zip)});
  // No Downloads folder yet, as in a fresh home.
  ASSERT_FALSE(fs::exists(home.at("Downloads")));
  Answer a = call("download_extension");
  ASSERT_TRUE(a.resolved) << a.text;
  for (const char* name : {"manifest.json", "background.js", "content.js", "icon-128.png"})
    EXPECT_TRUE(fs::is_regular_file(folder() + "/" + name)) << name;
  std::optional<json> manifest = parse_json(testing::read_file(folder() + "/manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(json_string(*manifest, "name"), "Vorn");
}

}  // namespace
}  // namespace vorn::commands
