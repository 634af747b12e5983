/*
 * Sends queued usage rows to the backend and removes them once they are accepted.
 * `telemetry_flush` checks its preconditions in order: counting on, a reachable endpoint, a
 * non-empty queue. Only after all three hold does it fetch or create the install id.
 * `telemetry_batch` builds the body and `post_to_backend` sends it. The rows are then deleted by
 * id, so rows queued after the read stay for the next pass.
 */
#include "commands/counters/telemetry_flush.h"

#include <cstdio>

#include "base/app_version.h"
#include "base/json/json_util.h"
#include "index/settings.h"

namespace vorn::commands {
namespace {

constexpr const char* kCountedPath = "/rest/v1/counted";
constexpr int kUploadSecs = 4;

// High nibble first: the byte 0xAB gives "ab", and 16 bytes give 32 characters.
std::string lower_hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// The install id: kept once made; 16 random bytes in hex, else the time.
std::string install_id(Db& db, const CommandContext& ctx) {
  if (std::optional<std::string> kept = settings_get(db, "telemetry.install")) return *kept;
  std::string id;
  if (std::optional<std::array<uint8_t, 16>> bytes = ctx.random->random_bytes()) {
    id = lower_hex(bytes->data(), bytes->size());
  } else {
    // The clock fallback prints the milliseconds as 32 zero-padded hex digits, the same length as
    // the random form. For example, 255 gives 30 zeros followed by "ff". A 64-bit value needs at
    // most 16 digits, so 40 bytes always fits.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032llx", static_cast<unsigned long long>(ctx.clock->now_ms()));
    id = buf;
  }
  settings_set(db, "telemetry.install", id);  // a failed store makes a new one next time
  return id;
}

}  // namespace

std::string telemetry_batch(const std::vector<CountedRow>& rows, const std::string& install) {
  // json keeps object members in byte order: the alphabetical order asked for.
  json events = json::array();
  for (const CountedRow& row : rows)
    events.push_back(
        {{"at", row.at}, {"count", row.count}, {"detail", row.detail}, {"name", row.name}});
  return json_dump(json{
      {"events", std::move(events)}, {"install", install}, {"version", std::string(kAppVersion)}});
}

void telemetry_flush(Db& db, const CommandContext& context) {
  if (!counting_enabled(db)) return;
  // Checked before anything is read, so a build without a backend never creates an install id.
  BackendEndpoint endpoint = backend_endpoint(context.backend);
  if (!endpoint.reachable()) return;
  std::vector<CountedRow> rows = queued_counted_rows(db, kFlushBatchRows);
  if (rows.empty()) return;
  // The install id is made only once there is something to send.
  std::string batch = telemetry_batch(rows, install_id(db, context));
  if (!post_to_backend(*context.http, endpoint, {kCountedPath, std::nullopt, batch, kUploadSecs}))
    return;
  for (const CountedRow& row : rows) delete_counted_row(db, row.id);
}

}  // namespace vorn::commands
