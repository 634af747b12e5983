// A text's credentials as edits of its bytes: the detectors (detectors.h)
// line by line, the private-key blocks (key_blocks.h), each over the text
// as it stands and over its decoded views (decoded_views.h), what a view
// finds mapped back to the bytes it was decoded from. The edits are what
// the gate replaces; the values are what it hunts for elsewhere. Where a
// view's key block meets the text's own, the text's says where the key
// ends: the view's block ends there too, and its lines beyond are read as
// any other.
//
// The gate's own marks in a text are read as inert (gate_marks.h). When a
// credential found runs into what stands beside it (no blank, quote or
// bracket between), the text is read again as the gate would leave it, each
// credential as its mark: what stood glued to one then stands apart (a key
// id before a token, a value after a name), and is found now rather than
// by a gate reading this one's output. So what the gate leaves, gated
// again, stays as it is.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::credential {

enum class EditHow : uint8_t {
  MARK,      // [at, end) becomes the kind's mark
  KEY_MARK,  // a key block's first line: [at, end) is the line, which becomes the mark
  KEY_DROP,  // a key block's other line: [at, end) is the line and its line feed, which go
};

struct Edit {
  size_t at = 0, end = 0;
  std::string_view kind;
  EditHow how = EditHow::MARK;
};

// A value the repeat hunt carries: found once, replaced wherever else it
// stands as a whole token.
struct HuntedValue {
  std::string value;
  std::string_view kind;
};

struct TextScan {
  std::vector<Edit> edits;  // in order, not overlapping
  std::vector<HuntedValue> hunted;  // each once, in order of first appearance
};

// `tagged`: the text is the handover's tagged rendering, whose tags (<said>,
// </turn>) around a key's lines are not part of the key. `marked`: marks
// the caller makes besides (a value found once, replaced where it stands
// again), in order and apart from what the text's own reading finds: read
// as marks when the text is read again, and returned among the edits.
TextScan scan_text(std::string_view text, bool tagged = false,
                   const std::vector<Edit>& marked = {});

// Whether a mark among `edits` (in order) runs into what stands beside it
// (no blank, quote, bracket, comma or semicolon between), so that the text
// reads otherwise once the mark replaces it.
bool runs_into_neighbour(std::string_view text, const std::vector<Edit>& edits);

// Whether a text read before another changes how the other is read: it
// ends inside a private key's block (or in key material an end line in the
// other may claim), an AWS key id stands in its last three said lines, or its
// last lines hold what a rule reading a few lines on needs (a .netrc's
// machine, a YAML name waiting for its value). Finding the other's
// credentials alone then finds less than finding both's.
bool reaches_past_its_end(std::string_view text);

}  // namespace vorn::credential
