/*
 * End-to-end tests of the loopback HTTP bridge that the browser extension talks to. Each
 * BridgeTest spawns a bridge on a system-chosen port against a temporary home and the
 * FakeBridgeApp `app`. It sends requests through libcurl, or as raw bytes over a socket, then
 * checks the reply, the files under captured_dir(), the settings rows in the index and what `app`
 * recorded. The cases cover routing, origin and host screening, the body limit, read deadlines,
 * the connection cap and concurrent saving. A last test runs the vorn-dev binary as a child
 * process and drives it over HTTP until SIGINT.
 */
#include "capture/bridge/browser_bridge.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/files/folders.h"
#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "capture/bridge/captured_page.h"
#include "capture/bridge/tests/fake_bridge_app.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "tests/support/loopback_client.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Sent as the Origin of every request unless a test overrides it. It has the scheme-and-id shape
// the bridge accepts, and accepted replies echo it in Access-Control-Allow-Origin.
constexpr const char* kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

// Everything curl_request saw. status stays 0 when the transfer fails, so a transport error shows
// as 0 rather than as an HTTP code.
struct Reply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
  // The raw first line of the final reply, kept so a test can check that no reason phrase follows
  // the code.
  std::string status_line;
};

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. Returning
// anything other than size * n would make libcurl abort the transfer.
size_t collect_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// libcurl header callback, called once per header line with its line ending attached. The status
// line and the blank last line have no colon, so they never enter `headers`.
size_t collect_header(char* data, size_t size, size_t n, void* out) {
  Reply* r = static_cast<Reply*>(out);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    r->status_line = line;
    r->headers.clear();  // a "100 Continue" comes before the real reply
  }
  // A repeated header name keeps only its last value, because each one overwrites the map entry.
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r->headers[ascii_lower(line.substr(0, colon))] = value;
  }
  return size * n;
}

// Defaults to a POST to "/" with the extension origin and a 20-second client timeout, so each test
// changes only the fields it checks.
struct Request {
  std::string method = "POST";
  std::string path = "/";
  std::string body;
  // Set to nullopt to send no Origin header at all, so that any Origin lines come only from
  // `headers`.
  std::optional<std::string> origin = kOrigin;
  std::vector<std::string> headers;
  long timeout_ms = 20000;
};

// One request through libcurl, the way a real client sends it.
Reply curl_request(uint16_t port, const Request& req) {
  Reply r;
  CURL* c = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + req.path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Tells libcurl not to use signals for its timeouts, which matters because several tests call
  // this from many threads at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.timeout_ms);
  // GET is libcurl's default. POST sends the body with an explicit size. Any other method is sent
  // as a custom verb with no body.
  if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_slist* headers = nullptr;
  if (req.origin) headers = curl_slist_append(headers, ("Origin: " + *req.origin).c_str());
  for (const std::string& h : req.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  // The status is read only after a completed transfer. On failure r.status stays 0, and body
  // keeps whatever arrived.
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return r;
}

// Builds the object form of a page. The "url" member is one the parser ignores, so every page body
// also carries an unknown member.
std::string page_json(const std::string& source, const std::string& title,
                      const std::string& text, int64_t at) {
  json v = {{"source", source}, {"title", title}, {"url", "https://x/c/1"}, {"text", text},
            {"capturedAt", at}};
  return json_dump(v);
}

// Returns the sorted file names in the captured folder, or an empty list while the folder does not
// exist. Because of the sort, "claude-Same-…-2.md" comes before "claude-Same-….md", since '-'
// sorts before '.'.
std::vector<std::string> captured_files() {
  std::vector<std::string> out;
  std::optional<std::string> dir = captured_dir();
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return out;
  for (const auto& e : fs::directory_iterator(*dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Writes n sessions, each with one message, straight into the index, so /status and /opened have
// conversations to count. ASSERT_ in a void helper only returns from the helper, so the calling
// test carries on after a failure here.
void add_sessions(int n) {
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  for (int i = 0; i < n; i++) {
    Session s;
    s.session_id = "s" + std::to_string(i);
    s.source = "claude-code";
    s.title = "t";
    s.ended_at = 1000 + i;
    ASSERT_TRUE(put_session(*db, s));
    ASSERT_TRUE(put_messages(*db, s.session_id, {{"You", "always use pnpm here"}}, "fp"));
  }
}

// Opens the index afresh on each call, so it sees what the bridge committed. Returns none when the
// index cannot be opened or the key is absent.
std::optional<std::string> setting(std::string_view key) {
  std::optional<Db> db = open_index();
  if (!db) return std::nullopt;
  return settings_get(*db, key);
}

// Members are destroyed in reverse order, so `bridge` goes before `app` and `home`, which it uses.
class BridgeTest : public ::testing::Test {
 protected:
  // Forces port 0 so the system picks a free port, then reads the bound port back. Every fixture
  // request goes to `port`.
  void start(BridgeOptions options = {}) {
    options.port = 0;
    auto b = spawn_bridge(app, options);
    ASSERT_TRUE(b) << b.error();
    bridge = std::move(*b);
    port = bridge->port();
  }
  // Stops the running bridge before spawning a new one with the given read deadline. Every other
  // option returns to its default.
  void restart_with_timeout(int ms) {
    bridge->stop();
    BridgeOptions options;
    options.read_timeout_ms = ms;
    start(options);
  }
  // A 3-second read deadline makes a test that leaves a connection unfinished get its answer
  // quickly.
  void SetUp() override {
    BridgeOptions options;
    options.read_timeout_ms = 3000;
    start(options);
  }
  void TearDown() override {
    if (bridge) bridge->stop();
  }

  Reply post(const std::string& path, const std::string& body, long timeout_ms = 20000) {
    Request r;
    r.path = path;
    r.body = body;
    r.timeout_ms = timeout_ms;
    return curl_request(port, r);
  }
  // Sends the exact bytes and returns the whole reply as text, for requests libcurl would never
  // produce.
  std::string raw(std::string_view request) { return testing::loopback_exchange(port, request); }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  // True only when the data folder was never created, so not even the index (where extension_seen
  // is kept) was opened for writing.
  bool data_folder_untouched() const {
    std::optional<std::string> dir = data_dir();
    return dir && !fs::exists(*dir);
  }

  testing::TempHome home;
  testing::FakeBridgeApp app;
  std::unique_ptr<Bridge> bridge;
  uint16_t port = 0;
};

// The status body counts the stored sessions and app.rules. Routes match by prefix, so
// "/statusanything" is served as /status.
TEST_F(BridgeTest, StatusCountsConversationsAndRulesAndEchoesTheOrigin) {
  Request get;
  get.method = "GET";
  get.path = "/status";
  Reply r = curl_request(port, get);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"running":true,"conversations":0,"rules":0})");
  // The status line carries the code with no reason phrase.
  EXPECT_EQ(r.status_line, "HTTP/1.1 200");
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  EXPECT_EQ(r.headers["access-control-allow-headers"], "Content-Type");
  EXPECT_EQ(r.headers["connection"], "close");

  add_sessions(3);
  app.rules = 2;
  get.path = "/statusanything";
  r = curl_request(port, get);
  EXPECT_EQ(r.body, R"({"running":true,"conversations":3,"rules":2})");
  // The status route also consulted `app`, which recorded the session count of 3 and a limit of
  // 25.
  EXPECT_EQ(app.lines_seen, 3u);
  EXPECT_EQ(app.limit_seen, 25u);
}

// Each accepted request stores the current time in seconds under extension_seen. Bracketing it
// between `before` and a later now_secs() allows for the clock ticking during the call.
TEST_F(BridgeTest, EveryAcceptedRequestRecordsTheContact) {
  EXPECT_EQ(setting("extension_seen"), std::nullopt);
  int64_t before = now_secs();
  EXPECT_EQ(post("/open", "{}").status, 200);
  std::optional<std::string> seen = setting("extension_seen");
  ASSERT_TRUE(seen);
  EXPECT_GE(std::stoll(*seen), before);
  EXPECT_LE(std::stoll(*seen), now_secs());
}

// Prefix routing sends "/openfoo" to /open and "/stalex" to /stale. These routes read members with
// body_text_member, so {"shown": true} with a space is not seen and counts as false.
TEST_F(BridgeTest, SmallRoutes) {
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* text;
  } cases[] = {
      {"/open", R"({"source":null})", 200, "ok"},
      {"/openfoo", "", 200, "ok"},
      {"/backdrop", R"({"shown":true})", 200, "ok"},
      {"/backdrop", R"({"shown": true})", 200, "ok"},
      {"/backdrop", "", 200, "ok"},
      {"/launch", R"({"id":"chatgpt"})", 200, "ok"},
      {"/launch", R"({"id":"nope"})", 400, "unknown assistant"},
      {"/launch", "{}", 400, "unknown assistant"},
      {"/stale", R"({"source":"ChatGPT"})", 200, "ok"},
      {"/stalex", R"({"source":""})", 200, "ok"},
  };
  for (const Case& c : cases) {
    Reply r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(r.body, c.text) << c.path << " " << c.body;
    EXPECT_EQ(r.headers["content-type"], "text/plain");
    EXPECT_EQ(r.headers["access-control-allow-origin"], kOrigin);
  }
  // The two /open requests expanded the pill twice. Only the spaceless "shown":true marker
  // recorded true; the other two backdrop calls recorded false.
  EXPECT_EQ(app.pill_expansions, 2);
  EXPECT_EQ(app.backdrop, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(app.opened_sites, std::vector<std::string>{"chatgpt"});
  // The key uses the lower-cased source. The value is the day number, epoch seconds divided by
  // 86400. An empty source stores nothing.
  EXPECT_EQ(setting("stale:chatgpt"), std::to_string(now_secs() / 86400));
  EXPECT_EQ(setting("stale:"), std::nullopt);
  EXPECT_TRUE(captured_files().empty());
}

// A 39-character source is stored lower-cased and a 40-character one is not, although both
// requests answer 200.
TEST_F(BridgeTest, StaleKeepsOnlyShortSources) {
  EXPECT_EQ(post("/stale", R"({"source":")" + std::string(39, 'A') + R"("})").status, 200);
  EXPECT_EQ(post("/stale", R"({"source":")" + std::string(40, 'B') + R"("})").status, 200);
  EXPECT_EQ(setting("stale:" + std::string(39, 'a')), std::to_string(now_secs() / 86400));
  EXPECT_EQ(setting("stale:" + std::string(40, 'b')), std::nullopt);
}

// At most one notification per lower-cased source per day, and none while there are no
// conversations. A source of 40 or more characters is named "your assistant" in the title and in
// its announced: key.
TEST_F(BridgeTest, OpenedAnnouncesOncePerSourceAndDay) {
  // Nothing to hand yet: no notification.
  EXPECT_EQ(post("/opened", R"({"source":"ChatGPT"})").body, "ok");
  EXPECT_TRUE(app.notifications_copy().empty());

  add_sessions(2);
  EXPECT_EQ(post("/opened", R"({"source":"ChatGPT"})").body, "ok");
  EXPECT_EQ(post("/opened", R"({"source":"chatgpt"})").body, "ok");
  EXPECT_EQ(post("/opened", R"({"source":")" + std::string(40, 'x') + R"("})").body, "ok");
  // Any path that begins with "/opened" is the same route.
  EXPECT_EQ(post("/opened/tab", R"({"source":"Gemini"})").body, "ok");
  std::vector<testing::FakeBridgeApp::Notification> n = app.notifications_copy();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].title, "2 conversations Vorn can hand ChatGPT");
  EXPECT_EQ(n[0].body, "Press \u2318\u21e7K to pick one.");
  EXPECT_EQ(n[1].title, "2 conversations Vorn can hand your assistant");
  EXPECT_EQ(n[2].title, "2 conversations Vorn can hand Gemini");
  EXPECT_EQ(setting("announced:chatgpt"), std::to_string(now_secs() / 86400));
  EXPECT_TRUE(setting("announced:your assistant"));
  EXPECT_EQ(app.pill_expansions, 0);  // "/opened" is not "/open"
}

// Sixteen simultaneous /opened requests for one source must produce exactly one notification, so
// the check and the marking of announced:gemini have to act as a single step.
TEST_F(BridgeTest, ConcurrentOpenedCallsStillAnnounceOnce) {
  add_sessions(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; i++)
    threads.emplace_back([this] { post("/opened", R"({"source":"Gemini"})"); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(app.notifications_copy().size(), 1u);
}

// Worked name: "ChatGPT" becomes "chatgpt". In "Plan: Q3 - Launch?" each of ':', ' ', '-' and '?'
// becomes '-', giving "Plan--Q3---Launch-", and the trailing hyphen is dropped. The text,
// including its non-ASCII characters, is saved byte for byte.
TEST_F(BridgeTest, PostedPageIsSavedAndAnnounced) {
  std::string text = "You:\nPlan the launch\n\nAssistant:\nSure – here is a plan ✓";
  Reply r = post("/conversation", page_json("ChatGPT", "Plan: Q3 - Launch?", text, 1700000000123));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  std::vector<std::string> files = captured_files();
  ASSERT_EQ(files, std::vector<std::string>{"chatgpt-Plan--Q3---Launch-1700000000123.md"});
  EXPECT_EQ(testing::read_file(*captured_dir() + "/" + files[0]), text);
  std::vector<testing::FakeBridgeApp::Event> events = app.events_copy();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "captured");
  // The event payload is the title encoded as a JSON string.
  EXPECT_EQ(events[0].payload, R"("Plan: Q3 - Launch?")");
}

// Same source, title and capturedAt produce the same name, so the second save takes the "-2" name
// and the first file keeps its text.
TEST_F(BridgeTest, TwoPagesWithTheSameNameMakeTwoFiles) {
  std::string body = page_json("Claude", "Same", "first", 1700000000000);
  EXPECT_EQ(post("/conversation", body).status, 200);
  EXPECT_EQ(post("/conversation", page_json("Claude", "Same", "second", 1700000000000)).status, 200);
  std::vector<std::string> files = captured_files();
  ASSERT_EQ(files, (std::vector<std::string>{"claude-Same-1700000000000-2.md",
                                             "claude-Same-1700000000000.md"}));
  EXPECT_EQ(testing::read_file(*captured_dir() + "/claude-Same-1700000000000.md"), "first");
  EXPECT_EQ(testing::read_file(*captured_dir() + "/claude-Same-1700000000000-2.md"), "second");
  EXPECT_EQ(app.events_copy().size(), 2u);
}

// A request that reaches no small route is handled as a posted page whatever its path or method. A
// bodiless GET or OPTIONS fails to parse with 400 "unparseable", while POST "/op" (not a prefix of
// "/open") with a valid page is saved.
TEST_F(BridgeTest, OtherPathsAndMethodsAreHandledAsPostedPages) {
  std::string page = page_json("s", "t", "x", 1);
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* text;
  } cases[] = {
      {"GET", "/", "", 400, "unparseable"},
      {"GET", "/stale", "", 400, "unparseable"},
      {"OPTIONS", "/status", "", 400, "unparseable"},
      {"POST", "/op", page, 200, "ok"},
      {"POST", "/x", "not json", 400, "unparseable"},
      {"POST", "/conversation", R"({"source":"s","title":"t"})", 400, "unparseable"},
  };
  for (const Case& c : cases) {
    Request r;
    r.method = c.method;
    r.path = c.path;
    r.body = c.body;
    Reply reply = curl_request(port, r);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(reply.body, c.text) << c.method << " " << c.path;
  }
  EXPECT_EQ(captured_files(), std::vector<std::string>{"s-t-1.md"});
}

TEST_F(BridgeTest, BodyAtTheLimitIsReadAndOneByteMoreIsRefusedUnread) {
  // Eight mebibytes over loopback on a machine at load 90 took longer than the
  // fixture's three-second read deadline, and than the client's twenty
  // seconds, which this test is not about.
  restart_with_timeout(120000);
  // The text member is padded so that the whole body is exactly kBridgeMaxBodyBytes long.
  std::string prefix = R"({"source":"s","title":"big","text":")";
  std::string suffix = R"("})";
  std::string body = prefix + std::string(kBridgeMaxBodyBytes - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(body.size(), kBridgeMaxBodyBytes);
  EXPECT_EQ(post("/conversation", body, 120000).status, 200);
  // No capturedAt was sent, so the name ends in "-0".
  EXPECT_EQ(captured_files(), std::vector<std::string>{"s-big-0.md"});

  // Refused from the declared length alone: nothing of the body is sent.
  std::string reply = raw("POST /conversation HTTP/1.1\r\n" + host() + "Origin: " + kOrigin +
                          "\r\nContent-Length: +8388609\r\n\r\n");
  // The refusal comes from the declared length alone, which uses the same optional-plus syntax as
  // parse_content_length. Even the 413 carries the allow-origin header, so the extension can read
  // the refusal.
  EXPECT_EQ(testing::reply_status(reply), 413);
  EXPECT_EQ(testing::reply_body(reply), "too large");
  EXPECT_NE(reply.find(std::string("Access-Control-Allow-Origin: ") + kOrigin), std::string::npos);

  // A real client sending a large body gets the refusal too.
  Reply big = post("/conversation", body + " ");
  EXPECT_EQ(big.status, 413);
  // Still one file: the oversized post saved nothing.
  EXPECT_EQ(captured_files().size(), 1u);
}

// Origin and Host failures answer 403 "forbidden" with no allow-origin header, and malformed
// requests answer 400. data_folder_untouched() at the end shows that none of them got as far as
// recording extension_seen.
TEST_F(BridgeTest, RefusalsWriteNothing) {
  std::string page = page_json("s", "t", "x", 1);
  auto with = [&](std::optional<std::string> origin, std::vector<std::string> headers = {}) {
    Request r;
    r.path = "/conversation";
    r.body = page;
    r.origin = std::move(origin);
    r.headers = std::move(headers);
    return curl_request(port, r);
  };
  struct Case {
    std::string what;
    Reply reply;
  } cases[] = {
      {"no origin", with(std::nullopt)},
      {"web origin", with("https://chatgpt.com")},
      {"null origin", with("null")},
      {"extension origin with a path", with(std::string(kOrigin) + "/page")},
      {"origin hidden in a web origin", with("https://evil.example/chrome-extension://abc")},
      {"wrong host", with(kOrigin, {"Host: evil.example:" + std::to_string(port)})},
      {"wrong port", with(kOrigin, {"Host: 127.0.0.1:1"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, 403) << c.what;
    EXPECT_EQ(c.reply.body, "forbidden") << c.what;
    EXPECT_EQ(c.reply.headers.count("access-control-allow-origin"), 0u) << c.what;
  }
  // An OPTIONS request with no Origin is refused like any other request without one.
  Request options;
  options.method = "OPTIONS";
  options.origin = std::nullopt;
  EXPECT_EQ(curl_request(port, options).status, 403);

  // Raw requests a client library would not send.
  std::string o = std::string("Origin: ") + kOrigin + "\r\n";
  struct RawCase {
    std::string what;
    std::string request;
    int status;
  } raw_cases[] = {
      {"no host", "GET /status HTTP/1.1\r\n" + o + "\r\n", 403},
      {"two hosts, one foreign", "GET /status HTTP/1.1\r\n" + host() + "Host: evil:1\r\n" + o + "\r\n", 403},
      {"malformed request line", "HELLO\r\n" + host() + o + "\r\n", 400},
      {"unknown method", "PUT /x HTTP/1.1\r\n" + host() + o + "\r\n", 400},
      {"lower-case method", "get /status HTTP/1.1\r\n" + host() + o + "\r\n", 400},
      {"request line not UTF-8", "GET /\xff HTTP/1.1\r\n" + host() + o + "\r\n", 400},
      {"negative length", "POST /x HTTP/1.1\r\n" + host() + o + "Content-Length: -1\r\n\r\n", 400},
      {"malformed length", "POST /x HTTP/1.1\r\n" + host() + o + "Content-Length: 1x\r\n\r\n", 400},
      {"header without a name", "GET /status HTTP/1.1\r\n" + host() + o + ": x\r\n\r\n", 400},
      {"space before the colon", "GET /status HTTP/1.1\r\n" + host() + o + "Origin : x\r\n\r\n", 400},
      {"body not UTF-8", "POST /x HTTP/1.1\r\n" + host() + o + "Content-Length: 2\r\n\r\n\xc3\x28", 400},
      {"short body", "POST /x HTTP/1.1\r\n" + host() + o + "Content-Length: 50\r\n\r\n{}", 400},
      {"headers never end", "GET /status HTTP/1.1\r\n" + host() + o, 400},
      {"header line too long", "GET /status HTTP/1.1\r\n" + host() + o + "X: " + std::string(9000, 'a') + "\r\n\r\n", 400},
      {"request line too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host() + o + "\r\n", 400},
  };
  // A request with 120 extra header lines, which is refused with 400.
  std::string many = "GET /status HTTP/1.1\r\n" + host() + o;
  for (int i = 0; i < 120; i++) many += "X-" + std::to_string(i) + ": y\r\n";
  for (const RawCase& c : raw_cases) {
    int fd = testing::loopback_connect(port);
    ASSERT_GE(fd, 0);
    testing::send_all(fd, c.request);
    ::shutdown(fd, SHUT_WR);  // a short body or unfinished headers end here
    // Waits 10 seconds, well past the 3-second read deadline, so unfinished requests are answered
    // at their deadline before this gives up.
    std::string reply = testing::read_until_close(fd, 10000);
    ::close(fd);
    EXPECT_EQ(testing::reply_status(reply), c.status) << c.what << ": " << reply;
  }
  EXPECT_EQ(testing::reply_status(raw(many + "\r\n")), 400);

  // No refused request created the data folder or raised an event.
  EXPECT_TRUE(data_folder_untouched());
  EXPECT_TRUE(app.events_copy().empty());
}

// Header names and schemes match without regard to case. When Origin is repeated, the last one
// decides, and it is echoed exactly as sent.
TEST_F(BridgeTest, OriginRuleDetails) {
  struct Case {
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {{"Origin: CHROME-EXTENSION://abc"}, 200},
      {{"oRiGiN: moz-extension://0f1e2d3c-4b5a-6978"}, 200},
      {{"Origin: https://x.example", "Origin: chrome-extension://abc"}, 200},  // the last decides
      {{"Origin: chrome-extension://abc", "Origin: https://x.example"}, 403},
  };
  for (const Case& c : cases) {
    Request r;
    r.path = "/open";
    r.origin = std::nullopt;
    r.headers = c.headers;
    Reply reply = curl_request(port, r);
    EXPECT_EQ(reply.status, c.status) << c.headers[0];
    if (c.status == 200) {  // echoed exactly as sent
      EXPECT_EQ(reply.headers["access-control-allow-origin"],
                c.headers.back().substr(c.headers.back().find(':') + 2));
    }
  }
  // "localhost" names the loopback bridge too.
  std::string reply = raw("POST /open HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                          "\r\nOrigin: " + kOrigin + "\r\n\r\n");
  // A Host of localhost with the bridge's port is accepted like 127.0.0.1.
  EXPECT_EQ(testing::reply_status(reply), 200);
  // The exact bytes of a reply.
  EXPECT_EQ(reply, std::string("HTTP/1.1 200\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                               "Access-Control-Allow-Origin: ") +
                       kOrigin +
                       "\r\nAccess-Control-Allow-Headers: Content-Type\r\nConnection: close\r\n\r\nok");
}

// The half-sent request gets no reply while twenty others are served. Only at its own 15-second
// deadline is it answered 400 and closed.
TEST_F(BridgeTest, AStalledClientDoesNotHoldUpOthers) {
  // A deadline well beyond what the twenty requests take on a busy machine,
  // so the stalled connection is still waiting when it is looked at.
  restart_with_timeout(15000);
  int slow = testing::loopback_connect(port);
  ASSERT_GE(slow, 0);
  testing::send_all(slow, "POST /conversation HTTP/1.1\r\n" + host() + "Content-Le");

  Request get;
  get.method = "GET";
  get.path = "/status";
  for (int i = 0; i < 20; i++) EXPECT_EQ(curl_request(port, get).status, 200);

  // The stalled connection is still waiting: no reply yet.
  pollfd p{slow, POLLIN, 0};
  // A zero-timeout poll returning 0 means nothing is readable: neither reply bytes nor a close,
  // which would also make the socket readable.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  // At its deadline it is answered and closed.
  std::string reply = testing::read_until_close(slow, 60000);
  ::close(slow);
  EXPECT_EQ(testing::reply_status(reply), 400);
}

// Many clients that connect and then send a byte now and then (or nothing)
// hold no serving thread: requests made meanwhile are answered while every
// one of them is still waiting for its deadline.
TEST_F(BridgeTest, ManyStalledClientsDoNotHoldUpOthers) {
  // A 120-second deadline means none of the 200 stalled connections can expire during the ten
  // rounds.
  restart_with_timeout(120000);
  std::vector<int> stalled;
  for (int i = 0; i < 200; i++) {
    int fd = testing::loopback_connect(port);
    ASSERT_GE(fd, 0);
    // Half stop inside the headers, half inside a body.
    if (i % 2 == 0)
      testing::send_all(fd, "GET /status HTTP/1.1\r\n" + host() + "X-Slow: ");
    else
      testing::send_all(fd, "POST /conversation HTTP/1.1\r\n" + host() + "Origin: " + kOrigin +
                                "\r\nContent-Length: 1000\r\n\r\n{\"source\":");
    stalled.push_back(fd);
  }
  std::string status = "GET /status HTTP/1.1\r\n" + host() + "Origin: " + kOrigin + "\r\n\r\n";
  for (int round = 0; round < 10; round++) {
    // Each trickled byte keeps the connection active but never completes its request.
    for (int fd : stalled) testing::send_all(fd, "a");  // a trickle
    EXPECT_EQ(testing::reply_status(testing::loopback_exchange(port, status, 30000)), 200);
    EXPECT_EQ(post("/stale", R"({"source":"x"})").status, 200);
  }
  for (int fd : stalled) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a stalled client was answered or dropped";
  }
  for (int fd : stalled) ::close(fd);
}

// At the connection cap the oldest unfinished connection gives way, so a
// flood of connections that send nothing cannot keep a client out.
TEST_F(BridgeTest, AFloodOfIdleConnectionsCannotKeepAClientOut) {
  // With a cap of 16 and 40 idle connections, the oldest are closed without a reply to make room.
  // The 2 ms spacing keeps their arrival order clear, so the first ones are the oldest.
  bridge->stop();
  BridgeOptions options;
  options.read_timeout_ms = 120000;
  options.max_connections = 16;
  start(options);
  std::vector<int> idle;
  for (int i = 0; i < 40; i++) {
    int fd = testing::loopback_connect(port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string status = "GET /status HTTP/1.1\r\n" + host() + "Origin: " + kOrigin + "\r\n\r\n";
  EXPECT_EQ(testing::reply_status(testing::loopback_exchange(port, status, 30000)), 200);
  // The first ones were closed without a reply; the last ones still wait.
  EXPECT_EQ(testing::read_until_close(idle.front(), 10000), "");
  pollfd p{idle.back(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  for (int fd : idle) ::close(fd);
}

// With a 400 ms deadline, a byte every 50 ms never lets the connection go quiet. The test passes
// only if the deadline is not extended by reads and 400 arrives while bytes are still trickling
// in. The loop gives up after 400 sends, about 20 seconds.
TEST_F(BridgeTest, TricklingBytesDoesNotExtendTheDeadline) {
  restart_with_timeout(400);
  int fd = testing::loopback_connect(port);
  ASSERT_GE(fd, 0);
  // Atomic because the reader thread writes it while the sending loop reads it.
  std::atomic<bool> answered = false;
  std::thread reader([&] {
    std::string reply = testing::read_until_close(fd, 20000);
    EXPECT_EQ(testing::reply_status(reply), 400);
    answered = true;
  });
  // One byte every 50 ms would keep a per-read timeout happy forever.
  testing::send_all(fd, "GET /status HTTP/1.1\r\nX: ");
  for (int i = 0; i < 400 && !answered; i++) {
    testing::send_all(fd, "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Captured before join: after join, `answered` is true whenever the reader finished, so only
  // this snapshot shows that the reply came during the trickle.
  bool answered_while_trickling = answered;
  reader.join();
  ::close(fd);
  EXPECT_TRUE(answered_while_trickling);
}

// With a ten-minute deadline only stop() can end the connection. stop() must return within 30
// seconds, and the client then sees the connection closed with no reply.
TEST_F(BridgeTest, StopDropsAStalledClient) {
  restart_with_timeout(600000);
  int fd = testing::loopback_connect(port);
  ASSERT_GE(fd, 0);
  testing::send_all(fd, "GET /status HTTP/1.1\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto stopped = std::async(std::launch::async, [this] { bridge->stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(testing::read_until_close(fd, 10000), "");
  ::close(fd);
}

// A second bridge on a port already held fails, with an error naming the address and containing
// "in use".
TEST_F(BridgeTest, ABusyPortIsReported) {
  BridgeOptions options;
  options.port = port;  // held by the running bridge
  auto second = spawn_bridge(app, options);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
  // The running one is unaffected.
  EXPECT_EQ(post("/open", "{}").status, 200);
}

// 1,000 status requests over 50 connections at a time, then 200 pages:
// every page is saved exactly once and nothing else is written.
TEST_F(BridgeTest, UnderLoadEveryPageIsSavedOnce) {
  // Counters shared by the 50 client threads.
  std::atomic<int> status_ok = 0;
  std::atomic<int> pages_ok = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 50; c++) {
    clients.emplace_back([&, c] {
      std::string status = "GET /status HTTP/1.1\r\n" + host() + "Origin: " + kOrigin + "\r\n\r\n";
      for (int i = 0; i < 20; i++)
        if (testing::reply_status(raw(status)) == 200) status_ok++;
      for (int i = 0; i < 4; i++) {
        int n = c * 4 + i;
        // All 200 pages share one title and capturedAt, so they compete for
        // "chatgpt-Load-1700000000000.md" and must spread over -2, -3 and onward. 200 distinct
        // texts show that no save overwrote another.
        std::string body = page_json("ChatGPT", "Load", "page " + std::to_string(n), 1700000000000);
        std::string req = "POST /conversation HTTP/1.1\r\n" + host() + "Origin: " + kOrigin +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (testing::reply_body(raw(req)) == "ok") pages_ok++;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(status_ok, 1000);
  EXPECT_EQ(pages_ok, 200);

  std::vector<std::string> files = captured_files();
  ASSERT_EQ(files.size(), 200u);
  std::set<std::string> texts;
  for (const std::string& f : files) texts.insert(testing::read_file(*captured_dir() + "/" + f));
  EXPECT_EQ(texts.size(), 200u);
  EXPECT_EQ(app.events_copy().size(), 200u);

  // Only the index (with its WAL side files) and the captured folder.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(*data_dir())) names.insert(e.path().filename());
  // The SQLite write-ahead-log side files may or may not exist, so they are removed before
  // comparing.
  names.erase("index.sqlite-wal");
  names.erase("index.sqlite-shm");
  EXPECT_EQ(names, (std::set<std::string>{"captured", "index.sqlite"}));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  // extension_seen is the only setting written: status requests and page posts record nothing
  // else.
  Stmt st = db->prepare("SELECT key FROM settings ORDER BY key");
  std::vector<std::string> keys;
  while (st.next()) keys.push_back(st.text(0));
  EXPECT_EQ(keys, std::vector<std::string>{"extension_seen"});
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// Reads one line from a child's output, waiting at most `timeout_ms`.
std::string read_line_from(int fd, int timeout_ms) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // Returns what it has on timeout, poll error, end of file or read error. Reading one byte at a
    // time never consumes past the newline, so the next call starts on the next line.
    if (::poll(&p, 1, timeout_ms) <= 0 || ::read(fd, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line += c;
  }
}

TEST(VornDevBridge, ServesInTheForegroundUntilInterrupted) {
  std::string exe = testing::bin_dir() + "/vorn-dev";
  // Skipped when no vorn-dev executable sits in the binary folder.
  if (testing::bin_dir().empty() || ::access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "no vorn-dev";
  testing::TempHome home;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
  // end. The parent closes its write end, so reads see end of file once the child exits.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {exe.c_str(), "bridge", "--port", "0", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // A failed assertion must not leave the child serving.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (reaped) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  std::string first = read_line_from(out[0], 10000);
  size_t colon = first.rfind("127.0.0.1:");
  ASSERT_NE(colon, std::string::npos) << first;
  uint16_t port = static_cast<uint16_t>(std::stoi(first.substr(colon + 10)));
  Request page;
  page.path = "/conversation";
  page.body = page_json("ChatGPT", "From the tool", "You:\nhi", 7);
  EXPECT_EQ(curl_request(port, page).body, "ok");
  // The child prints each app event as an "event:" line, with the name and JSON payload.
  EXPECT_EQ(read_line_from(out[0], 10000), R"(event: captured "From the tool")");
  EXPECT_EQ(captured_files(), std::vector<std::string>{"chatgpt-From-the-tool-7.md"});

  ::kill(pid, SIGINT);
  // SIGINT makes the child print "bridge: stopped" and exit with status 0.
  EXPECT_EQ(read_line_from(out[0], 10000), "bridge: stopped");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Marks the child as reaped so the destructor does not signal or wait on a pid that has already
  // been collected.
  reaper.reaped = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(out[0]);
}

}  // namespace
}  // namespace vorn
