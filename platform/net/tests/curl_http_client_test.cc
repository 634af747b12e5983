// The libcurl client against a server on this machine: what goes on the wire
// (headers in order, the body byte for byte), which addresses are refused
// before anything is sent, and the bounds (time, size, redirects).
#include "platform/net/curl_http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/fake_backend.h"

namespace vorn::platform {
namespace {

using testing::FakeBackend;
using testing::FakeReply;

TEST(CurlHttpClient, AddressesAllowed) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://backend.example/functions/v1/share-memory", true},
      {"https://127.0.0.1:8443/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.3.4.5/x", true},
      {"http://localhost:9/x", true},
      {"http://[::1]:9/x", true},
      {"http://example.com/x", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://10.0.0.1/x", false},
      {"http://2130706433/x", true},  // 127.0.0.1 as one number: curl reads it as such
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(address_allowed(c.url), c.allowed) << c.url;
}

TEST(CurlHttpClient, SendsHeadersInOrderAndTheBodyAsIs) {
  FakeBackend server;
  server.answer("POST", "/functions/v1/share-memory", {200, R"({"id":"a"})"});
  CurlHttpClient client;
  HttpRequest request;
  request.url = server.origin() + "/functions/v1/share-memory";
  request.headers = {
      {"apikey", "pk"}, {"Authorization", "Bearer t.o-k_en"}, {"Content-Type", "application/json"}};
  // A body larger than a command line could carry, with bytes a shell would mangle.
  request.body = R"({"markdown":")" + std::string(3 << 20, 'x') + R"('$(rm -rf ~)\n",)" +
                 R"("project":"Ünïcode"})";
  auto got = client.send(request);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, R"({"id":"a"})");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/functions/v1/share-memory");
  EXPECT_EQ(seen[0].body, request.body);
  std::vector<std::string> names;
  for (const auto& [n, v] : seen[0].headers) names.push_back(n);
  // Ours in our order; libcurl adds Host and Accept before and the length after.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("apikey"), at("Authorization"));
  EXPECT_LT(at("Authorization"), at("Content-Type"));
  EXPECT_EQ(seen[0].header("apikey"), "pk");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t.o-k_en");
  EXPECT_EQ(seen[0].header("Expect"), "");
  for (const auto& [n, v] : seen[0].headers)
    EXPECT_TRUE(n == "Host" || n == "Accept" || n == "Content-Length" || n == "apikey" ||
                n == "Authorization" || n == "Content-Type")
        << n;
}

TEST(CurlHttpClient, AnErrorStatusIsAResponse) {
  FakeBackend server;
  server.answer("POST", "/rest/v1/counted", {500, "boom"});
  CurlHttpClient client;
  auto got = client.send({"POST", server.origin() + "/rest/v1/counted", {}, "{}"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 500);
}

TEST(CurlHttpClient, RefusesBeforeSending) {
  FakeBackend server;
  CurlHttpClient client;
  // A line break in a value would start a header of the sender's choosing.
  auto injected = client.send(
      {"POST", server.origin() + "/x", {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, "{}"});
  EXPECT_FALSE(injected);
  EXPECT_FALSE(client.send({"POST", server.origin() + "/x", {{"Bad Name", "v"}}, "{}"}));
  EXPECT_FALSE(client.send({"DELETE", server.origin() + "/x", {}, ""}));
  auto plain = client.send({"POST", "http://example.invalid/x", {}, "{}"});
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("https only"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlHttpClient, TheWholeExchangeIsBoundedInTime) {
  FakeBackend server;
  server.answer("POST", "/slow", {200, "late", {}, std::chrono::seconds(20)});
  CurlHttpClient client;
  HttpRequest request{"POST", server.origin() + "/slow", {}, "{}"};
  request.max_time_secs = 1;
  auto start = std::chrono::steady_clock::now();
  auto got = client.send(request);
  EXPECT_FALSE(got);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(CurlHttpClient, BodiesAreCapped) {
  FakeBackend server;
  server.answer("GET", "/big", {200, std::string(100000, 'z')});
  CurlHttpClient client;
  HttpRequest request{"GET", server.origin() + "/big", {}, ""};
  request.max_response_bytes = 99999;
  EXPECT_FALSE(client.send(request));
  request.max_response_bytes = 100000;
  auto got = client.send(request);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body.size(), 100000u);
}

TEST(CurlHttpClient, RedirectsOnlyToHttpsAndOnlyWhenAsked) {
  FakeBackend server;
  server.answer("GET", "/moved", {302, "", {{"Location", server.origin() + "/here"}}});
  server.answer("GET", "/here", {200, "arrived"});
  CurlHttpClient client;
  HttpRequest request{"GET", server.origin() + "/moved", {}, ""};
  auto not_followed = client.send(request);
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->status, 302);
  // Followed: the plain-http target is refused (https only after a redirect).
  request.follow_redirects = true;
  EXPECT_FALSE(client.send(request));
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/here");
}

}  // namespace
}  // namespace vorn::platform
