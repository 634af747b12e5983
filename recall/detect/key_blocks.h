// The multi-line rule for private keys: a PEM private key's block, over
// lines and over turns, and the private lines of a PuTTY key file.
//
// A block starts at a "-----BEGIN … PRIVATE KEY-----" line followed by key
// material (Base64 lines, however they are decorated: numbered, quoted, in
// a diff, in JSON strings), and runs over that material to its end line;
// the begin line becomes the key's mark and the rest of the block goes. A
// key whose first part was pasted in one turn and the rest in another is
// two blocks: the second is known by its end line, with the material
// standing right before it. What holds no key body is no block: markers
// that are string constants in code, a begin line alone, a placeholder
// body (XXXX lines). A key written on one line (a JSON string with "\n"
// escapes) is that line.
//
// A PuTTY key file's "Private-Lines: N" is followed by N lines of the
// private key, which are a block of their own.
//
// One KeyBlocks reads one text's lines in order (the turns of a
// conversation one after the other); not thread-safe, pure otherwise.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::credential {

enum class KeyLine : uint8_t {
  NONE,  // not part of a key
  MARK,  // the line is replaced by the key's mark
  DROP,  // the line goes
};

class KeyBlocks {
 public:
  // `tagged`: lines may carry the tags of the handover's tagged rendering
  // (<said>, </turn>), which are not part of what they hold.
  explicit KeyBlocks(bool tagged = false);

  // The verdict on line `index` (lines are given in order); `next` is the
  // line after it (empty at the end). An end line can turn lines read
  // before it into a block: their new verdicts are appended to `earlier`.
  KeyLine read(std::string_view line, size_t index, std::string_view next,
               std::vector<std::pair<size_t, KeyLine>>& earlier);

  // Whether the text read so far ends inside a block (the next text read
  // goes on with it) or in material a later end line may claim.
  bool reaches_on() const { return in_block_ || ppk_lines_ > 0 || !run_.empty(); }

 private:
  bool tagged_ = false;
  bool in_block_ = false;
  int ppk_lines_ = 0;
  bool ppk_first_ = false;
  // The material lines read last, not yet in a block: (index, a line of real key body).
  std::vector<std::pair<size_t, bool>> run_;
  size_t run_body_ = 0;  // Base64 characters in the run
};

// Whether a line holds a PEM begin boundary of a private key.
bool is_private_key_begin(std::string_view line);

// Whether what follows a text may be read as part of a key the text
// begins: it holds a begin boundary, or ends in a line of key body.
bool key_material_reaches_on(std::string_view text);

}  // namespace vorn::credential
