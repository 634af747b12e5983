// The command argument reader (commands/router/args_text.h) reads exactly
// what the JSON reader reads: the same texts accepted and refused, the same
// object, and is_json_text agrees with both.
#include <optional>
#include <string>

#include "base/json/json_util.h"
#include "commands/router/args_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string text(fuzz::as_text(data, size));
  std::optional<json> expected = parse_json(text);
  FUZZ_CHECK(commands::is_json_text(text) == expected.has_value(),
             "is_json_text and the JSON reader disagree");
  json args = commands::read_args_text(text);
  if (expected && expected->is_object()) {
    FUZZ_CHECK(args == *expected, "the argument reader read another object than the JSON reader");
  } else {
    FUZZ_CHECK(args.is_null(), "the argument reader read an object the JSON reader refuses");
  }
  return 0;
}
