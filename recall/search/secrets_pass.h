// The pass that keeps the index's record of each conversation's credentials
// (secrets_record.h) in step with its turns, run where the indexing and
// embedding passes run (the application's monitor, vorn-dev embed). Each
// conversation whose rows changed since it was recorded (a turn appended
// included: a new turn can change how earlier ones are cut) is read and
// gated whole, as get_conversation gates it. Newest conversation first, until the list is done or the
// budget has run out (checked before each conversation); the next pass goes
// on. Each record is written in a short transaction of its own, after
// checking under the write lock that the turns are still those searched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

inline constexpr int SECRETS_PASS_SECONDS = 5;

struct SecretsPassOptions {
  std::chrono::milliseconds budget{SECRETS_PASS_SECONDS * 1000};
  // A monotonic clock in milliseconds; tests pass their own.
  std::function<int64_t()> clock;
};

struct SecretsPassStats {
  size_t recorded = 0;  // records written
  size_t whole = 0;     // conversations read whole
  size_t bytes = 0;     // text searched
  bool cut_short = false;
};

SecretsPassStats record_secrets_pass(Db& db, const SecretsPassOptions& options = {});

}  // namespace vorn
