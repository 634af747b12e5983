// Publishing a project memory against a stand-in backend on this machine, with
// the real HTTP client: what goes on the wire, what is kept where, and that a
// publication is never left public with nothing to take it down.
#include "commands/sharing/sharing_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "commands/account/account_commands.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "platform/net/curl_http_client.h"
#include "recall/memory/project_memory.h"
#include "tests/support/fake_backend.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

using testing::FakeBackend;
using testing::FakeReply;

// The publishable key sent as the apikey header; the header check in PublishThenLinkThenWithdraw
// compares against it exactly.
constexpr const char* kKey = "sb_publishable_TESTKEY0123456789abcdefghijklmno";
// The access token that sign_in stores; it must travel as "Bearer " followed by this value.
constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJtZSJ9.sig-_part";
constexpr const char* kOrigin = "https://vorn.example";
// The project every share, unshare and memory_link call names; the stored id and secret are keyed
// by "share.id." and "share.secret." followed by this path.
constexpr const char* kPath = "/home/me/projects/atlas";
// Publishing and withdrawing both POST here; withdrawal is told apart only by "action":"unpublish"
// in its body.
constexpr const char* kShare = "/functions/v1/share-memory";

// Each test gets its own temporary home, a local server answered per route, the curl client
// pointed at it, headless ports whose secret store can be switched off, and an index holding one
// session for kPath.
class Sharing : public ::testing::Test {
 protected:
  // VORN_WEB_ORIGIN is cleared first so that links use kOrigin unless a test sets it; the
  // destructor clears it again so that a value cannot carry into the next test.
  Sharing() {
    ::unsetenv("VORN_WEB_ORIGIN");
    context.http = &curl;
    // The server's origin to send to, the publishable key, and the web origin that links are built
    // from.
    context.backend = {server.origin(), kKey, kOrigin};
    db = open_index();
    // The session's title "Atlas work" is what the rendered memory lists under what has been
    // worked on.
    Session s{"s1", "claude-code", "Atlas work", "atlas", kPath, "main", 1700000000000, 4, 12};
    EXPECT_TRUE(put_session(*db, s));
    // The quote, dash and angle brackets here never reach the published body, which the
    // byte-for-byte check below pins.
    EXPECT_TRUE(put_messages(*db, "s1",
                             {{"You", "We decided to keep the \"tile\" cache on disk."},
                              {"Assistant", "Done."},
                              {"You", "Never ship without the smoke test — it's <fast>."},
                              {"Assistant", "Noted."}},
                             "fp"));
    // Tests that change the context afterwards rebuild the router with make_router.
    make_router();
  }
  ~Sharing() override { ::unsetenv("VORN_WEB_ORIGIN"); }

  // Drops the old router before building a new one, and registers the account commands alongside
  // the sharing ones so that sign_in's set_desktop_session can be routed.
  void make_router() {
    router.reset();
    CommandTable table;
    register_sharing_commands(table);
    register_account_commands(table);
    EXPECT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
  }
  // Calls a command by name and waits. A call that is not found or not resolved fails the test and
  // yields an empty string; otherwise the answer's JSON text is returned, e.g. "null", "true" or a
  // quoted link.
  std::string resolved(std::string_view name, const json& args) {
    std::optional<Answer> a = call_and_wait(*router, name, json_dump(args));
    EXPECT_TRUE(a && a->resolved) << name << ": " << (a ? a->text : "not found");
    return a ? a->text : "";
  }
  std::string share() { return resolved("share_memory", {{"path", kPath}}); }
  std::string unshare() { return resolved("unshare_memory", {{"path", kPath}}); }
  std::string link() { return resolved("memory_link", {{"path", kPath}}); }
  void sign_in() { resolved("set_desktop_session", {{"accessToken", kToken}}); }
  // Sets the standing reply for the share endpoint; replies added with server.queue are used
  // before it, as AFailedWithdrawKeepsTheSecretForARetry relies on.
  void published(const std::string& body) { server.answer("POST", kShare, {200, body}); }

  std::optional<std::string> id_row() {
    return settings_get(*db, "share.id." + std::string(kPath));
  }
  std::optional<std::string> secret() {
    return ports.secrets.get("share.secret." + std::string(kPath));
  }

  testing::TempHome home;
  FakeBackend server;
  platform::CurlHttpClient curl;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::optional<Router> router;
  std::optional<Db> db;
};

// Before publishing, memory_link answers null. After publishing, share and link both give kOrigin
// + "/m/" + id, and withdrawing removes the link, the id row and the secret.
TEST_F(Sharing, PublishThenLinkThenWithdraw) {
  sign_in();
  EXPECT_EQ(link(), "null");
  published(R"({"id":"Ab3_x-9","secret":"s3cr3t","created_at":"2024-01-01"})");
  EXPECT_EQ(share(), "\"https://vorn.example/m/Ab3_x-9\"");
  EXPECT_EQ(link(), "\"https://vorn.example/m/Ab3_x-9\"");
  EXPECT_EQ(id_row(), "Ab3_x-9");
  EXPECT_EQ(secret(), "s3cr3t");
  // The secret is in the secret store only, never in a settings row.
  EXPECT_EQ(settings_get(*db, "share.secret." + std::string(kPath)), std::nullopt);

  std::vector<testing::RecordedRequest> seen = server.requests();
  // One request only: neither link() call nor the publish itself sends anything else.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/functions/v1/share-memory");
  std::vector<std::pair<std::string, std::string>> ours;
  // Host, Accept and Content-Length are left out; the remaining headers, in the order sent, must
  // be exactly these three.
  for (const auto& h : seen[0].headers)
    if (h.first != "Host" && h.first != "Accept" && h.first != "Content-Length") ours.push_back(h);
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"apikey", kKey},
                      {"Authorization", std::string("Bearer ") + kToken},
                      {"Content-Type", "application/json"}}));
  // The expected body is built from the same memory the command collects, so this check pins the
  // wire format rather than the rendering.
  std::optional<ProjectMemory> memory = collect_project_memory(*db, kPath);
  ASSERT_TRUE(memory);
  EXPECT_EQ(seen[0].body, json_dump(ordered_json{{"markdown", render_project_memory(*memory)},
                                                 {"project", "atlas"}}));
  // Byte for byte: compact, "markdown" then "project", the text escaped as JSON.
  EXPECT_EQ(seen[0].body,
            "{\"markdown\":\"# What I am working on: atlas\\n\\n1 conversations across "
            "claude-code, 4 exchanges, about 0 hours of work.\\n\\n## What has been worked on"
            "\\n\\n- Atlas work\\n\\nEverything above the recorded section is quoted, word for "
            "word, from conversations already on this machine. None of it was generated.\\n\","
            "\"project\":\"atlas\"}");

  // Counting restarts here, so that only the withdrawal is seen; a 200 with "{}" counts as a
  // successful withdrawal.
  server.clear_requests();
  server.answer("POST", kShare, {200, "{}"});
  EXPECT_EQ(unshare(), "true");
  seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The stored id and secret are sent with the keys in this order, under the same bearer token as
  // the publish.
  EXPECT_EQ(seen[0].body, R"({"action":"unpublish","id":"Ab3_x-9","secret":"s3cr3t"})");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(link(), "null");
  EXPECT_EQ(id_row(), std::nullopt);
  EXPECT_EQ(secret(), std::nullopt);
}

// The published page is public: the memory goes out with its credentials
// replaced and the note saying so, as on the clipboard and in the team folder.
TEST_F(Sharing, ThePublishedMemoryIsRedacted) {
  // Split so that no scanner takes this file for a leak.
  const std::string aws = std::string("AKIA") + "Z7QX4MPL2RWT5NBV";
  const std::string github = std::string("ghp_") + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
  // The credentials are placed in the session title, which the rendered memory lists, so they
  // would reach the body unless they were replaced.
  Session s{"s2", "claude-code", "Rotate " + aws + " and " + github, "atlas", kPath, "main",
            1700000001000, 2, 3};
  ASSERT_TRUE(put_session(*db, s));
  ASSERT_TRUE(put_messages(*db, "s2", {{"You", "rotate them"}, {"Assistant", "Done."}}, "fp2"));
  sign_in();
  published(R"({"id":"p1","secret":"s1"})");
  ASSERT_EQ(share(), "\"https://vorn.example/m/p1\"");
  std::vector<testing::RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body.find(aws), std::string::npos) << seen[0].body;
  EXPECT_EQ(seen[0].body.find(github), std::string::npos) << seen[0].body;
  std::optional<json> body = parse_json(seen[0].body);
  ASSERT_TRUE(body);
  std::string markdown = (*body)["markdown"].get<std::string>();
  // The note leads the markdown, ahead of the heading, and names each kind of credential removed
  // together with its count.
  EXPECT_TRUE(markdown.starts_with("_Vorn removed 1 aws access key, 1 github token from this "
                                   "project memory. Ask for any credential you need rather than "
                                   "guessing it._\n\n# What I am working on: atlas\n"))
      << markdown;
  EXPECT_NE(markdown.find("- Rotate [redacted: aws access key] and [redacted: github token]\n"),
            std::string::npos)
      << markdown;
}

// A 500 on withdrawal answers false and keeps both the secret and the link; the retry then
// succeeds and removes them.
TEST_F(Sharing, AFailedWithdrawKeepsTheSecretForARetry) {
  sign_in();
  published(R"({"id":"p1","secret":"s1"})");
  ASSERT_EQ(share(), "\"https://vorn.example/m/p1\"");
  // The queued 500 answers the first withdrawal; the standing 200 answers the retry.
  server.queue("POST", kShare, {500, "down"});
  server.answer("POST", kShare, {200, ""});
  EXPECT_EQ(unshare(), "false");
  EXPECT_EQ(secret(), "s1");
  EXPECT_EQ(link(), "\"https://vorn.example/m/p1\"");  // still public, still shown
  EXPECT_EQ(unshare(), "true");
  EXPECT_EQ(secret(), std::nullopt);
  EXPECT_EQ(link(), "null");
  std::vector<testing::RecordedRequest> seen = server.requests();
  // The three requests are the publish, the failed withdrawal and the retry; the retry resends
  // exactly the same body.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].body, seen[2].body);
}

// Removing access_token signs the person out. unshare then sends nothing and keeps the id and
// secret, and after signing in again the withdrawal goes through.
TEST_F(Sharing, SignedOutWithdrawKeepsTheRecord) {
  sign_in();
  published(R"({"id":"p1","secret":"s1"})");
  ASSERT_EQ(share(), "\"https://vorn.example/m/p1\"");
  ASSERT_TRUE(ports.secrets.remove("access_token"));
  server.clear_requests();
  EXPECT_EQ(unshare(), "false");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(secret(), "s1");
  EXPECT_EQ(id_row(), "p1");
  sign_in();
  server.answer("POST", kShare, {200, ""});
  EXPECT_EQ(unshare(), "true");
}

// A second share for the same path sends no request and answers the first link; the reply prepared
// for "second" is never used.
TEST_F(Sharing, PublishingAgainAnswersTheExistingLink) {
  sign_in();
  published(R"({"id":"first","secret":"s1"})");
  ASSERT_EQ(share(), "\"https://vorn.example/m/first\"");
  published(R"({"id":"second","secret":"s2"})");
  EXPECT_EQ(share(), "\"https://vorn.example/m/first\"");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(secret(), "s1");
}

// Every reply below must answer null and store neither an id nor a secret. The cases run one after
// another in a single fixture, so a case that stored something would also make the later shares
// answer its link.
TEST_F(Sharing, AnswersThatAreNotAPublicationStoreNothing) {
  sign_in();
  struct Case {
    const char* what;
    FakeReply reply;
  } cases[] = {
      {"not JSON", {200, "<html>gateway</html>"}},
      {"no secret", {200, R"({"id":"p1"})"}},
      {"numeric id", {200, R"({"id":42,"secret":"s"})"}},
      {"secret not a string", {200, R"({"id":"p1","secret":true})"}},
      {"an array", {200, R"([{"id":"p1","secret":"s"}])"}},
      {"a path in the id", {200, R"({"id":"../admin","secret":"s"})"}},
      {"a query in the id", {200, R"({"id":"p1?x=1","secret":"s"})"}},
      {"an empty id", {200, R"({"id":"","secret":"s"})"}},
      {"an id too long", {200, R"({"id":")" + std::string(129, 'a') + R"(","secret":"s"})"}},
      {"an empty secret", {200, R"({"id":"p1","secret":""})"}},
      {"a server error", {500, R"({"id":"p1","secret":"s"})"}},
      {"refused token", {401, R"({"message":"JWT expired"})"}},
  };
  for (const Case& c : cases) {
    server.answer("POST", kShare, c.reply);
    EXPECT_EQ(share(), "null") << c.what;
    EXPECT_EQ(id_row(), std::nullopt) << c.what;
    EXPECT_EQ(secret(), std::nullopt) << c.what;
  }
  // 128 URL-safe characters are fine.
  std::string longest(128, 'Z');
  // 129 'a' characters fail while 128 'Z' characters pass, so an id may be at most 128 characters
  // long.
  published(R"({"id":")" + longest + R"(","secret":"s"})");
  EXPECT_EQ(share(), "\"https://vorn.example/m/" + longest + "\"");
}

// When the secret cannot be stored after a successful publish, share answers null and at once
// sends an unpublish with the id and secret just received, so the page does not stay public with
// nothing kept to remove it.
TEST_F(Sharing, ASecretThatCannotBeKeptIsWithdrawnAtOnce) {
  // A token an earlier version left in settings still signs the person in
  // while the secret store refuses every write.
  ASSERT_TRUE(settings_set(*db, "access_token", kToken));
  ports.secrets.set_available(false);
  // The first queued reply answers the publish; the second answers the immediate withdrawal.
  server.queue("POST", kShare, {200, R"({"id":"p1","secret":"s1"})"});
  server.queue("POST", kShare, {200, ""});
  EXPECT_EQ(share(), "null");
  EXPECT_EQ(id_row(), std::nullopt);
  EXPECT_EQ(link(), "null");
  std::vector<testing::RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].body, R"({"action":"unpublish","id":"p1","secret":"s1"})");
}

// With the secret store unavailable, sign-in answers null and the token is stored in neither
// place, so share and unshare have no token and send nothing.
TEST_F(Sharing, WithoutASecretServiceSignInFailsCleanly) {
  ports.secrets.set_available(false);
  EXPECT_EQ(resolved("set_desktop_session", {{"accessToken", kToken}}), "null");
  EXPECT_TRUE(ports.secrets.items().empty());
  EXPECT_EQ(settings_get(*db, "access_token"), std::nullopt);  // never a settings row
  published(R"({"id":"p1","secret":"s1"})");
  EXPECT_EQ(share(), "null");
  EXPECT_EQ(unshare(), "false");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Sharing, NothingToWithdraw) {
  sign_in();
  // Never published: nothing sent, nothing changed.
  EXPECT_EQ(unshare(), "false");
  EXPECT_TRUE(server.requests().empty());
  // An id whose secret is lost can never be withdrawn: the record goes.
  ASSERT_TRUE(settings_set(*db, "share.id." + std::string(kPath), "orphan"));
  // The id row is removed even though the answer is false and nothing is sent.
  EXPECT_EQ(unshare(), "false");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(id_row(), std::nullopt);
}

// A secret found in settings is still used for withdrawal, and on success both that settings row
// and the id row are removed.
TEST_F(Sharing, ASecretLeftInSettingsByAnEarlierVersionWithdraws) {
  sign_in();
  ASSERT_TRUE(settings_set(*db, "share.id." + std::string(kPath), "old1"));
  ASSERT_TRUE(settings_set(*db, "share.secret." + std::string(kPath), "legacy"));
  server.answer("POST", kShare, {200, ""});
  EXPECT_EQ(unshare(), "true");
  EXPECT_EQ(server.requests().at(0).body,
            R"({"action":"unpublish","id":"old1","secret":"legacy"})");
  EXPECT_EQ(settings_get(*db, "share.secret." + std::string(kPath)), std::nullopt);
  EXPECT_EQ(id_row(), std::nullopt);
}

TEST_F(Sharing, NoMemoryOrNoIndexGivesNull) {
  sign_in();
  published(R"({"id":"p1","secret":"s1"})");
  // A path with no memory answers null before any request is made.
  EXPECT_EQ(resolved("share_memory", {{"path", "/home/me/unknown"}}), "null");
  EXPECT_TRUE(server.requests().empty());
  NoIndex none;
  // Because context.index is swapped here, the router is rebuilt so that the new router sees
  // NoIndex.
  context.index = &none;
  make_router();
  EXPECT_EQ(share(), "null");
  EXPECT_EQ(unshare(), "false");
  EXPECT_EQ(link(), "null");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Sharing, TheWebOriginComesFromTheEnvironmentFirst) {
  ASSERT_TRUE(settings_set(*db, "share.id." + std::string(kPath), "p1"));
  ::setenv("VORN_WEB_ORIGIN", "  https://staging.vorn.example///  ", 1);
  EXPECT_EQ(link(), "\"https://staging.vorn.example/m/p1\"");
  ::setenv("VORN_WEB_ORIGIN", " \t ", 1);
  EXPECT_EQ(link(), "\"https://vorn.example/m/p1\"");
  // A stored id that is not URL-safe never becomes a link.
  ASSERT_TRUE(settings_set(*db, "share.id." + std::string(kPath), "p1/../../x"));
  EXPECT_EQ(link(), "null");
}

// With an empty backend configuration, share and link answer null and unshare answers false while
// keeping the secret. Neither the recorder nor the server sees any request, even though the
// recorder would have answered with a valid publication.
TEST_F(Sharing, AnEmptyBuildSendsNothingAnywhere) {
  context.backend = {};
  platform::RecordingHttpClient recorder;
  recorder.set_default(platform::HttpResponse{200, R"({"id":"p1","secret":"s1"})"});
  context.http = &recorder;
  // Rebuilt so that the router uses the emptied backend and the recorder.
  make_router();
  sign_in();
  EXPECT_EQ(share(), "null");
  EXPECT_EQ(link(), "null");
  ASSERT_TRUE(settings_set(*db, "share.id." + std::string(kPath), "p1"));
  ASSERT_TRUE(ports.secrets.set("share.secret." + std::string(kPath), "s1"));
  EXPECT_EQ(unshare(), "false");
  EXPECT_EQ(secret(), "s1");  // kept: a build with a backend can still withdraw it
  EXPECT_TRUE(recorder.requests().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Sharing, ATokenThatCannotTravelAsAHeaderIsNotKept) {
  // Each token here holds CR/LF, a space or a tab, or is empty; each is refused with null and
  // leaves the secret store empty.
  for (const char* bad : {"abc\r\nX-Evil: 1", "with space", "", "tab\there"}) {
    EXPECT_EQ(resolved("set_desktop_session", {{"accessToken", bad}}), "null");
    EXPECT_TRUE(ports.secrets.items().empty()) << bad;
  }
}

}  // namespace
}  // namespace vorn::commands
