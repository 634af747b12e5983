// How a command body that shows what the index holds answers when a read
// failed. The index's fixed queries never raise (a failed statement gives
// an empty or shorter result); a body that lists or counts what they give
// watches them (FailureWatch) and answers with index_read_answer, so that a
// damaged table is never told to the person as an empty memory.
// Thread-safe (the watch is the calling thread's own).
#pragma once

#include <expected>
#include <string>

#include "base/json/json_util.h"
#include "base/sqlite/read_failures.h"

namespace vorn::commands {

// "Vorn could not read its index (database disk image is malformed)."
std::string index_read_failure(const std::string& why);

// The value, unless a statement failed while the watch lived: then the
// sentence above.
std::expected<ordered_json, std::string> index_read_answer(const FailureWatch& watch,
                                                           ordered_json value);

}  // namespace vorn::commands
