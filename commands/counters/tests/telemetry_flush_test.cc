// The usage upload against a stand-in backend with the real HTTP client:
// batches of at most 50 rows, oldest first, byte for byte as the backend
// expects them; rows deleted only once the backend took them; nothing sent
// (and no install id made) while there is nothing to send or nowhere to send.
#include "commands/counters/telemetry_flush.h"

#include <gtest/gtest.h>

#include "base/json/json_util.h"
#include "commands/ports/headless_ports.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/net/curl_http_client.h"
#include "platform/system/fake_clock.h"
#include "platform/system/fake_random.h"
#include "tests/support/fake_backend.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

using testing::FakeBackend;

constexpr const char* kKey = "sb_publishable_TESTKEY0123456789abcdefghijklmno";
constexpr const char* kCounted = "/rest/v1/counted";

class Flush : public ::testing::Test {
 protected:
  Flush() {
    context.http = &curl;
    context.random = &random;
    context.clock = &clock;
    context.backend = {server.origin(), kKey, ""};
    db = open_index();
    server.answer("POST", kCounted, {201, ""});
  }
  void counting_on() { ASSERT_TRUE(settings_set(*db, "telemetry.enabled", "yes")); }
  // Rows with `at` = 1000 + i, inserted newest first so that the id order is
  // the reverse of the time order.
  void queue_rows(int n) {
    for (int i = n - 1; i >= 0; --i) {
      Stmt st =
          db->prepare("INSERT INTO counted (name, detail, count, at) VALUES (?1, ?2, ?3, ?4)");
      st.bind(1, "indexed").bind(2, "").bind(3, int64_t{i}).bind(4, int64_t{1000 + i});
      ASSERT_TRUE(st.run());
    }
  }
  int64_t queued() {
    Stmt st = db->prepare("SELECT COUNT(*) FROM counted");
    return st.next() ? st.int64(0) : -1;
  }

  testing::TempHome home;
  FakeBackend server;
  platform::CurlHttpClient curl;
  platform::FixedRandom random{std::array<uint8_t, 16>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                       0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0xfd,
                                                       0xfe, 0xff}};
  platform::ManualClock clock{1'700'000'000'123};
  HeadlessPorts ports;
  CommandContext context = ports.context();
  std::optional<Db> db;
};

TEST_F(Flush, OneRowOnTheWire) {
  counting_on();
  Stmt st = db->prepare("INSERT INTO counted (name, detail, count, at) VALUES (?1, ?2, ?3, ?4)");
  st.bind(1, "handed_over").bind(2, "file").bind(3, int64_t{0}).bind(4, int64_t{1700000000000});
  ASSERT_TRUE(st.run());
  telemetry_flush(*db, context);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/rest/v1/counted");
  EXPECT_EQ(seen[0].body,
            R"({"events":[{"at":1700000000000,"count":0,"detail":"file","name":"handed_over"}],)"
            R"("install":"000102030405060708090a0b0cfdfeff","version":"0.9.19"})");
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : seen[0].headers)
    if (h.first != "Host" && h.first != "Accept" && h.first != "Content-Length") ours.push_back(h);
  // No Authorization: the upload is anonymous.
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"apikey", kKey}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(queued(), 0);
}

TEST_F(Flush, ABacklogGoesOutFiftyAtATimeOldestFirst) {
  counting_on();
  queue_rows(120);
  std::vector<size_t> sizes;
  std::vector<int64_t> firsts;
  for (int pass = 0; pass < 4; ++pass) telemetry_flush(*db, context);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);  // the fourth pass found nothing to send
  std::optional<std::string> install;
  int64_t expected_at = 1000;
  for (const auto& r : seen) {
    std::optional<json> batch = parse_json(r.body);
    ASSERT_TRUE(batch);
    sizes.push_back((*batch)["events"].size());
    for (const json& e : (*batch)["events"]) EXPECT_EQ(e["at"], expected_at++);
    if (!install) install = (*batch)["install"];
    EXPECT_EQ((*batch)["install"], *install);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(settings_get(*db, "telemetry.install"), install);
}

TEST_F(Flush, AFailedUploadKeepsEveryRow) {
  counting_on();
  queue_rows(60);
  server.queue("POST", kCounted, {500, "down"});
  telemetry_flush(*db, context);
  EXPECT_EQ(queued(), 60);
  // Too slow: the upload is given 4 s, then the rows wait for the next pass.
  server.queue("POST", kCounted, {201, "", {}, std::chrono::seconds(8)});
  telemetry_flush(*db, context);
  EXPECT_EQ(queued(), 60);
  telemetry_flush(*db, context);
  EXPECT_EQ(queued(), 10);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, seen[2].body);  // the same oldest rows again
}

TEST_F(Flush, NothingIsSentWithoutSomethingToSendAndSomewhereToSendIt) {
  queue_rows(3);
  telemetry_flush(*db, context);  // counting off
  counting_on();
  Stmt clear = db->prepare("DELETE FROM counted");
  ASSERT_TRUE(clear.run());
  telemetry_flush(*db, context);  // empty queue
  queue_rows(3);
  context.backend = {};
  telemetry_flush(*db, context);  // a build without a backend
  context.backend = {"", kKey, ""};
  telemetry_flush(*db, context);
  context.backend = {server.origin(), "", ""};
  telemetry_flush(*db, context);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(settings_get(*db, "telemetry.install"), std::nullopt);
  EXPECT_EQ(queued(), 3);
}

TEST_F(Flush, TheInstallIdWithoutRandomness) {
  platform::FixedRandom none{std::nullopt};
  context.random = &none;
  counting_on();
  queue_rows(1);
  telemetry_flush(*db, context);
  EXPECT_EQ(settings_get(*db, "telemetry.install"), "00000000000000000000018bcfe5687b");
  // Kept from then on, also when the upload failed.
  server.queue("POST", kCounted, {500, ""});
  context.random = &random;
  queue_rows(1);
  telemetry_flush(*db, context);
  EXPECT_EQ(settings_get(*db, "telemetry.install"), "00000000000000000000018bcfe5687b");
}

TEST_F(Flush, TheBatchText) {
  std::vector<CountedRow> rows = {
      {7, "opened", "", 0, 5}, {8, "setup", "browse", 0, 6}, {9, "assistant_stopped", "", 42, 7}};
  EXPECT_EQ(telemetry_batch(rows, "abc"),
            R"({"events":[{"at":5,"count":0,"detail":"","name":"opened"},)"
            R"({"at":6,"count":0,"detail":"browse","name":"setup"},)"
            R"({"at":7,"count":42,"detail":"","name":"assistant_stopped"}],)"
            R"("install":"abc","version":"0.9.19"})");
  EXPECT_EQ(telemetry_batch({}, "abc"), R"({"events":[],"install":"abc","version":"0.9.19"})");
}

}  // namespace
}  // namespace vorn::commands
