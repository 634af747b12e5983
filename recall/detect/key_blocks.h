// The multi-line rule for private keys: a PEM private key's block, over
// lines and over turns, and the private lines of a PuTTY key file.
//
// A block starts at a "-----BEGIN … PRIVATE KEY-----" line followed by key
// material (Base64 lines, however they are decorated: numbered, quoted, in
// a diff, in JSON strings), and runs over that material to its end line;
// the begin line becomes the key's mark and the rest of the block goes. A
// key pasted over several messages is read as one: a block still open at
// the end of a turn goes on over the next turn's lines of key body (the
// lines a rendering puts between turns, its speakers' labels, headings,
// tags and blank lines, stay), and an end line claims the material before
// it in its own turn and in the turns before that hold nothing but key
// material. Each turn's part of the key becomes a mark of its own. What
// holds no key body is no block: markers that are string constants in
// code, a begin line alone, a placeholder body (XXXX lines); and a block
// goes on over no turn that is not key material. A key written on one line
// (a JSON string with "\n" escapes) is that line.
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

  // Whether the line read last was inside a block (or a block went on
  // past the end of its turn), and an end to that block before the next line.
  bool in_block() const { return in_block_ || across_; }
  void end_block() { in_block_ = across_ = false; }

  // Whether the text read so far ends inside a block (the next text read
  // goes on with it) or in material a later end line may claim.
  bool reaches_on() const {
    return in_block_ || across_ || ppk_lines_ > 0 || !run_.empty() || !held_.empty();
  }

 private:
  struct RunLine {
    size_t index = 0;
    bool body = false;   // a line of real key body
    bool blank = false;  // nothing on it
  };

  // A label, heading, fence or tags alone, not blank: where what one turn
  // or block says ends.
  bool frame_line(std::string_view line) const;
  KeyLine read_line(std::string_view line, size_t index, std::string_view next, bool frame,
                    std::vector<std::pair<size_t, KeyLine>>& earlier);
  // The current run's verdicts from its first line of body (or, when
  // `whole`, its first line), without the blank lines at its end.
  void claim_run(bool whole, std::vector<std::pair<size_t, KeyLine>>& out) const;
  void forget_run() {
    run_.clear();
    run_body_ = 0;
  }

  bool tagged_ = false;
  bool in_block_ = false;
  // A block was open when its turn ended: the next turn's key body goes on with it.
  bool across_ = false;
  int ppk_lines_ = 0;
  bool ppk_first_ = false;
  // Nothing but frame lines (labels, tags, blank lines) since the last turn's end.
  bool only_frames_ = true;
  // The material lines read last, not yet in a block.
  std::vector<RunLine> run_;
  size_t run_body_ = 0;  // Base64 characters in the run
  bool run_whole_ = false;  // the run started with its turn
  // The verdicts an end line gives the turns of nothing but key material
  // right before its own, and their Base64 characters.
  std::vector<std::pair<size_t, KeyLine>> held_;
  size_t held_body_ = 0;
};

// Whether a line holds a PEM begin boundary of a private key.
bool is_private_key_begin(std::string_view line);

// Whether what follows a text may be read as part of a key the text
// begins: it holds a begin boundary, or ends in a line of key body.
bool key_material_reaches_on(std::string_view text);

}  // namespace vorn::credential
