/*
 * Merges a freshly captured list of conversation turns into the turns already stored for a
 * session, then writes the result. merge_turns() looks for the offset at which the capture lines
 * up with the stored turns, every overlapping pair matching by same_turn(), and splices the two
 * there; without such an offset it appends the captured turns that match none stored.
 * store_capture() reads, merges and writes inside one write transaction.
 */
#include "index/capture_merge.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text/utf8.h"
#include "index/fingerprints.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"

namespace vorn {

bool same_turn(const Turn& stored, const Turn& captured) {
  if (stored.role != captured.role) return false;
  std::string a = collapse_spaces(stored.body);
  std::string b = collapse_spaces(captured.body);
  if (a == b) return true;
  // A prefix counts only when the shorter body has 24 bytes or more, so a cut-off turn matches its
  // full form but short replies like "ok" do not match longer ones.
  if (std::min(a.size(), b.size()) < 24) return false;
  return a.starts_with(b) || b.starts_with(a);
}

std::vector<Turn> merge_turns(const std::vector<Turn>& stored, const std::vector<Turn>& captured) {
  if (stored.empty()) return captured;
  if (captured.empty()) return stored;
  const int64_t s = static_cast<int64_t>(stored.size());
  const int64_t c = static_cast<int64_t>(captured.size());

  std::optional<int64_t> best;
  int64_t best_matches = 0;
  // Every offset that overlaps by at least one turn: with 3 stored and 2 captured, k runs from -1
  // to 2.
  for (int64_t k = 1 - c; k <= s - 1; k++) {
    int64_t matches = 0;
    bool rejected = false;
    for (int64_t j = 0; j < c; j++) {
      int64_t pos = k + j;
      if (pos < 0 || pos >= s) continue;
      if (!same_turn(stored[pos], captured[j])) {
        rejected = true;
        break;
      }
      matches++;
    }
    if (rejected || matches == 0) continue;
    // Strictly greater, so among equal match counts the smallest offset wins.
    if (!best || matches > best_matches) {
      best = k;
      best_matches = matches;
    }
  }

  std::vector<Turn> merged;
  if (best) {
    const int64_t k = *best;
    // With s=3, c=2 and k=2, positions 0 to 3 give stored 0 and 1, the longer of stored 2 and
    // captured 0, then captured 1: four turns.
    for (int64_t pos = std::min<int64_t>(k, 0); pos < std::max(s, k + c); pos++) {
      bool in_s = pos >= 0 && pos < s;
      bool in_c = pos - k >= 0 && pos - k < c;
      if (in_s && in_c) {
        const Turn& st = stored[pos];
        const Turn& ct = captured[pos - k];
        merged.push_back(ct.body.size() > st.body.size() ? ct : st);
      } else if (in_s) {
        merged.push_back(stored[pos]);
      } else {
        merged.push_back(captured[pos - k]);
      }
    }
    return merged;
  }

  merged = stored;
  for (const Turn& ct : captured) {
    bool known = false;
    for (const Turn& st : stored) {
      if (same_turn(st, ct)) {
        known = true;
        break;
      }
    }
    if (!known) merged.push_back(ct);
  }
  return merged;
}

CaptureResult store_capture(Db& db, std::string_view session_id,
                            const std::vector<Turn>& captured, std::string_view fingerprint) {
  // Read and rewrite under one write lock, so two captures of the same page
  // cannot each merge against a state the other is replacing.
  WriteTxn txn(db);
  std::vector<Turn> stored = session_messages(db, session_id);
  const size_t s = stored.size();
  if (!txn.ok()) return {false, s};
  std::vector<Turn> merged = merge_turns(stored, captured);
  // Nothing new: only the fingerprint is noted as seen, and the reported count stays the stored
  // one.
  if (merged == stored) {
    bool ok = mark_seen(db, session_id, fingerprint) && txn.commit();
    return {ok, s};
  }
  if (!put_messages(db, session_id, merged, fingerprint) || !txn.commit()) return {false, s};
  return {true, merged.size()};
}

}  // namespace vorn
