// Requests to the browser-extension bridge (capture/bridge): the same bytes
// read whole and read in pieces of any sizes come to the same request or the
// same refusal; a request read is from an extension, within the caps, with a
// body of its declared length in UTF-8; the page it posts is accepted only as
// strict JSON, and its file name never leaves the captured folder.
#include <optional>
#include <string>
#include <string_view>

#include "base/text/utf8.h"
#include "capture/bridge/bridge_request.h"
#include "capture/bridge/captured_page.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/strict_json.h"

namespace {

constexpr uint16_t kPort = 47531;

using vorn::BridgeRequestReader;

BridgeRequestReader::State read_all(BridgeRequestReader& reader, std::string_view bytes,
                                    std::string_view cuts) {
  size_t k = 0;
  while (!bytes.empty() && reader.state() == BridgeRequestReader::State::MORE) {
    // Piece sizes from the cut bytes: 1 to 256, then the rest at once.
    size_t n = k < cuts.size() ? static_cast<unsigned char>(cuts[k++]) + 1 : bytes.size();
    if (n > bytes.size()) n = bytes.size();
    reader.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return reader.end_of_input();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view input = fuzz::as_text(data, size);
  // "<cut bytes>\0<request>": where the pieces are cut, then what is sent.
  size_t zero = input.find('\0');
  std::string_view cuts = zero == std::string_view::npos ? std::string_view() : input.substr(0, zero);
  std::string_view bytes = zero == std::string_view::npos ? input : input.substr(zero + 1);

  BridgeRequestReader whole(kPort), pieces(kPort);
  BridgeRequestReader::State a = read_all(whole, bytes, {});
  BridgeRequestReader::State b = read_all(pieces, bytes, cuts);
  FUZZ_CHECK(a == b, "read whole and read in pieces end differently");
  if (a == BridgeRequestReader::State::REFUSED) {
    FUZZ_CHECK(whole.refusal().status == pieces.refusal().status &&
                   whole.refusal().text == pieces.refusal().text &&
                   whole.refusal().origin == pieces.refusal().origin,
               "read whole and read in pieces are refused differently");
    int status = whole.refusal().status;
    FUZZ_CHECK(status == 400 || status == 403 || status == 413, "an unexpected refusal status");
    if (!whole.refusal().origin.empty())
      FUZZ_CHECK(is_extension_origin(whole.refusal().origin), "a refusal echoes an origin that is no extension's");
    return 0;
  }
  FUZZ_CHECK(a == BridgeRequestReader::State::DONE, "a request neither read nor refused at the end");
  const BridgeRequest& r = whole.request();
  const BridgeRequest& p = pieces.request();
  FUZZ_CHECK(r.method == p.method && r.path == p.path && r.origin == p.origin && r.body == p.body,
             "read whole and read in pieces give different requests");
  FUZZ_CHECK(r.method == "GET" || r.method == "POST" || r.method == "OPTIONS", "an unexpected method");
  FUZZ_CHECK(is_extension_origin(r.origin), "a request read without an extension's origin");
  FUZZ_CHECK(r.body.size() == whole.body_length() && r.body.size() <= kBridgeMaxBodyBytes,
             "a body of another length than declared, or over the cap");
  FUZZ_CHECK(is_valid_utf8(r.body), "a body that is not UTF-8");

  if (std::optional<Incoming> page = parse_incoming(r.body)) {
    FUZZ_CHECK(fuzz::is_strict_json(r.body), "a page was accepted from a body that is not strict JSON");
    std::string name = captured_file_name(*page);
    FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..",
               "a captured page's file name leaves its folder");
    for (char c : name)
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character in a file name");
    FUZZ_CHECK(name.ends_with(".md"), "a captured page's file name without .md");
  }
  return 0;
}
