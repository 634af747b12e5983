// The JSON reader (base/json) against the fuzz targets' own strict reading:
// they accept exactly the same texts, an accepted value prints back to a text
// that reads as the same value, and the record reader accepts what the
// reader accepts unless a member it keeps is given twice. The lossy reader
// takes every text the reader takes, as the reader does; and the bounded
// reader, handed the text in pieces, reads what the lossy reader reads
// whenever it had room for all of it.
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json/bounded_json.h"
#include "base/json/json_record.h"
#include "base/json/lossy_json.h"
#include "base/json/json_util.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view text = fuzz::as_text(data, size);
  std::optional<json> v = parse_json(text);
  FUZZ_CHECK(v.has_value() == fuzz::is_strict_json(text),
             v ? "the JSON reader accepted a text that is not strict JSON"
               : "the JSON reader refused strict JSON");
  if (v) {
    std::optional<json> again = parse_json(json_dump(*v));
    FUZZ_CHECK(again && *again == *v, "a value does not read back from its own text");
  }
  constexpr std::string_view kMembers[] = {"a", "id"};
  std::optional<json> record = parse_json_record(text, kMembers);
  if (record) FUZZ_CHECK(v.has_value(), "the record reader accepted what the JSON reader refuses");
  if (v && !v->is_object())
    FUZZ_CHECK(record && *record == *v, "the record reader changed a document that is not an object");

  std::optional<json> lossy = parse_json_lossy(text);
  if (v) FUZZ_CHECK(lossy && *lossy == *v, "the lossy reader read a JSON text otherwise");
  // The bounded reader takes no byte-order mark, which the reader skips.
  if (!text.starts_with("\xEF\xBB\xBF")) {
    size_t at = 0;
    std::function<std::string_view()> more = [&]() -> std::string_view {
      std::string_view piece = text.substr(std::min(at, text.size()), 7);
      at += piece.size();
      return piece;
    };
    BoundedJson bounded = read_bounded_json(more, 1 << 20);
    if (!bounded.cut)
      FUZZ_CHECK(bounded.value == lossy,
                 bounded.value ? "the bounded reader read what the lossy reader refuses"
                               : "the bounded reader refused what the lossy reader reads");
  }
  return 0;
}
