// The WordPiece tokenizer (recall/embed/wordpiece.h) on any bytes: every id
// is a piece of the vocabulary (never padding, [CLS] or [SEP]); a limit
// gives the first ids of the whole encoding; and the text cut at a blank
// encodes as its two halves one after the other.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recall/embed/wordpiece.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view text = fuzz::as_text(data, size);
  std::vector<uint32_t> ids = wordpiece_encode(text);
  for (uint32_t id : ids) {
    FUZZ_CHECK(wordpiece_token(id).has_value(), "an id outside the vocabulary");
    FUZZ_CHECK(id != WORDPIECE_PAD && id != WORDPIECE_CLS && id != WORDPIECE_SEP, "a framing id inside a text");
  }
  size_t limit = size % 7;
  std::vector<uint32_t> first = wordpiece_encode(text, limit);
  std::vector<uint32_t> prefix(ids.begin(), ids.begin() + std::min(limit, ids.size()));
  FUZZ_CHECK(first == prefix, "a limited encoding is not the start of the whole one");

  // A blank separates words whatever stands around it.
  size_t cut = size ? data[0] % (size + 1) : 0;
  std::string_view left = text.substr(0, cut), right = text.substr(cut);
  std::string joined = std::string(left) + " " + std::string(right);
  std::vector<uint32_t> halves = wordpiece_encode(left);
  std::vector<uint32_t> second = wordpiece_encode(right);
  halves.insert(halves.end(), second.begin(), second.end());
  FUZZ_CHECK(wordpiece_encode(joined) == halves, "a text cut at a blank encodes otherwise than its halves");
  return 0;
}
