// The detectors of the table (detector_table.h) run over a text: one
// RE2::Set pass over it says which rows may match (their keywords stand in
// it), then each such row's own RE2 runs over it once (a row whose keywords
// must stand on its match's line or the few before, over those lines
// alone; in a long line, over the parts where what its pattern says of
// every match (pattern_facts.h) lets one lie), its matches taken one after
// the other without going back, each within a line, and the row's judge
// decides on each. RE2 runs in time linear in the text whatever it holds,
// so no text can make the scan slower than linear.
//
// Two of the multi-line rules live here: keywords that stand a few lines
// before a match (AWS near a secret key, a .netrc's machine and login, an
// AWS access key id within three lines of its secret key, the lines a
// rendering puts between turns not counted), and a YAML block
// scalar ("password: >-") whose value is on the line after its name.
//
// Pure functions; thread-safe (the patterns are compiled once, on first use).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorn::credential {

// One credential in a text: where it stands and its kind label.
struct Found {
  size_t at = 0;
  size_t size = 0;
  std::string_view kind;
  // Found by its own shape (a vendor's token, an AWS key id, a JWT), not by
  // the words around it.
  bool by_shape = false;
  // Random enough to be the same credential wherever else it stands, so
  // the repeat hunt carries it (never a word, a name or a placeholder).
  bool hunted = false;
  // The row of the table (or the multi-line rule) that found it.
  std::string_view rule;
};

// The lines of a text: each line's bytes without the line feed and the
// carriage returns before it, and where the next line starts. Only where
// each line starts is kept, four bytes a line (a text of many short lines
// would otherwise hold several times its own size in fresh memory); the
// rest is read off the text. The text must outlive it.
class TextLines {
 public:
  TextLines() = default;
  explicit TextLines(std::string_view text);

  size_t size() const { return wide_ ? wide_starts_.size() : starts_.size(); }
  bool empty() const { return size() == 0; }
  size_t at(size_t l) const { return wide_ ? wide_starts_[l] : starts_[l]; }
  size_t next(size_t l) const { return l + 1 < size() ? at(l + 1) : text_.size(); }
  size_t end(size_t l) const {
    size_t from = at(l), e = next(l);
    if (e > from && text_[e - 1] == '\n') {
      --e;
      while (e > from && text_[e - 1] == '\r') --e;
    }
    return e;
  }
  std::string_view line(size_t l) const { return text_.substr(at(l), end(l) - at(l)); }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  bool wide_ = false;  // a text of 4 GB or more
  std::vector<uint32_t> starts_;
  std::vector<size_t> wide_starts_;
};

// The credentials of a text, in order and not overlapping, at offsets of
// the text; lines that `skip` marks (a private key's) are not read.
std::vector<Found> find_credentials(std::string_view text, const TextLines& lines,
                                    const std::vector<bool>* skip = nullptr);
std::vector<Found> find_credentials(std::string_view text);

// Rows whose pattern RE2 refuses or that capture no value, one per line
// (empty when every row is sound).
std::string detector_problems();

// The last lines of a text an AWS key id in which names a secret key at
// the start of the next text: its last three lines that are not frame lines
// (blank lines, headings, speakers' labels, tags alone; see the AWS rule),
// and the frame lines among and after them.
std::string_view last_said_lines(std::string_view text);

// Whether the last lines of a text hold what a rule reading the next few
// lines needs: an AWS access key id, or the keywords of a row that may
// stand a few lines before its match (a .netrc's machine and login).
bool reaches_next_lines(std::string_view last_lines);

// Whether a line is one a rendering puts between what was said, saying
// nothing of its own: a blank line, a heading ("## assistant"), a speaker's
// label ("Assistant:", "**Returned:**"), a code fence, tags alone.
bool is_frame_line(std::string_view line);

// Whether an AWS access key id stands in the text as a whole token.
bool has_aws_key_id(std::string_view text);

// The kind of a whole token by its own shape, or none.
std::optional<std::string_view> shape_kind(std::string_view token);

// The label as the table holds it (labels from elsewhere outlive their
// text); "credential" for one the table does not know.
std::string_view known_kind(std::string_view kind);

}  // namespace vorn::credential
