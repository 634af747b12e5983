#include "recall/search/secrets_record.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/text/ids.h"
#include "index/turns_stamp.h"
#include "recall/detect/char_classes.h"
#include "recall/search/little_endian.h"

namespace vorn {

namespace {

// A value's digest and length as one key.
uint64_t digest_slot(uint64_t digest, uint32_t length) {
  return digest ^ (uint64_t{length} * 0x9e3779b97f4a7c15ull);
}

struct DigestAndLength {
  size_t operator()(const std::pair<uint64_t, uint32_t>& k) const {
    return static_cast<size_t>(digest_slot(k.first, k.second));
  }
};

bool is_graphic_ascii(char c) { return c > ' ' && c < 0x7f; }

bool all_graphic_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_graphic_ascii);
}

// The blob: the key, then per value its digest (8 bytes), length (4, its top
// bit set when the value is graphic ASCII alone) and kind (a byte giving its
// length, then its bytes), integers little-endian.
constexpr uint64_t kGraphicBit = uint64_t{1} << 31;

std::string encode(const SecretsRecord& record) {
  std::string out(reinterpret_cast<const char*>(record.key.data()), record.key.size());
  for (const RecordedSecret& s : record.found) {
    put_le(out, s.digest, 8);
    put_le(out, s.length | (s.graphic_ascii ? kGraphicBit : 0), 4);
    size_t kind = std::min<size_t>(s.kind.size(), 255);
    put_le(out, kind, 1);
    out.append(s.kind, 0, kind);
  }
  return out;
}

bool decode(std::string_view in, SecretsRecord& record) {
  if (in.size() < record.key.size()) return false;
  std::copy_n(reinterpret_cast<const uint8_t*>(in.data()), record.key.size(), record.key.begin());
  in.remove_prefix(record.key.size());
  while (!in.empty()) {
    RecordedSecret s;
    std::optional<uint64_t> digest = get_le(in, 8), length = get_le(in, 4), kind = get_le(in, 1);
    if (!digest || !length || !kind || in.size() < *kind) return false;
    s.graphic_ascii = (*length & kGraphicBit) != 0;
    s.length = static_cast<uint32_t>(*length & ~kGraphicBit);
    if (s.length == 0) return false;
    s.digest = *digest;
    s.kind = std::string(in.substr(0, *kind));
    in.remove_prefix(*kind);
    record.found.push_back(std::move(s));
  }
  return true;
}

}  // namespace

std::optional<SecretsRecord> new_secrets_record(const TurnsStamp& stamp) {
  std::optional<std::array<uint8_t, 16>> key = random_bytes();
  if (!key) return std::nullopt;
  SecretsRecord record;
  record.stamp = stamp;
  record.key = *key;
  return record;
}

std::optional<SecretsRecord> record_of_turns(const std::vector<Turn>& turns,
                                             const TurnsStamp& stamp) {
  std::optional<SecretsRecord> record = new_secrets_record(stamp);
  if (!record) return std::nullopt;
  std::vector<FoundSecret> found;
  record->cuts = cut_conversation(turns, record->key, &found);
  add_to_record(*record, found);
  return record;
}

std::optional<std::string> recorded_turn(const SecretsRecord& record, int64_t ord,
                                         std::string_view body) {
  if (!record.cuts) return std::nullopt;
  return cut_turn(*record.cuts, record.key, ord, body);
}

void add_to_record(SecretsRecord& record, const std::vector<FoundSecret>& found) {
  // What the record holds, by digest and length: a text of many values
  // costs one look-up per value, not a pass over those before it.
  std::unordered_set<std::pair<uint64_t, uint32_t>, DigestAndLength> known;
  known.reserve(record.found.size() + found.size());
  for (const RecordedSecret& s : record.found) known.emplace(s.digest, s.length);
  for (const FoundSecret& f : found) {
    if (f.value.empty()) continue;
    uint64_t digest = siphash24(record.key, f.value);
    auto length = static_cast<uint32_t>(f.value.size());
    if (known.emplace(digest, length).second)
      record.found.push_back({digest, length, f.kind, all_graphic_ascii(f.value)});
  }
}

std::vector<FoundSecret> recorded_in(const SecretsRecord& record, std::string_view text) {
  std::vector<FoundSecret> out;
  if (record.found.empty()) return out;
  // The values by digest and length in a table of their own (open
  // addressing, a power of two in size): looked up at every place and
  // length, a general map's division and chains were most of the cost.
  size_t capacity = 16;
  while (capacity < 2 * record.found.size()) capacity <<= 1;
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint64_t> slot_keys(capacity);
  std::vector<uint32_t> slot_values(capacity, kEmpty);
  // A bit for each value's key in a small table that stays in the nearest
  // cache: most digests taken are of no value, and are told so by one bit.
  std::vector<uint64_t> maybe(1024);
  auto may_hold = [&](uint64_t key) {
    size_t b = static_cast<size_t>(key >> 48);
    return ((maybe[b / 64] >> (b % 64)) & 1) != 0;
  };
  auto place = [&](uint64_t key) {
    size_t h = static_cast<size_t>(key) & (capacity - 1);
    while (slot_values[h] != kEmpty && slot_keys[h] != key) h = (h + 1) & (capacity - 1);
    return h;
  };
  // Each recorded length, and whether every value of it is graphic ASCII: a
  // token of such a length is looked for only inside a run of graphic ASCII
  // bytes, so text of other characters (CJK text, blanks) costs no digest.
  std::vector<std::pair<uint32_t, bool>> lengths;
  bool any_other = false;
  for (size_t i = 0; i < record.found.size(); ++i) {
    const RecordedSecret& s = record.found[i];
    uint64_t key = digest_slot(s.digest, s.length);
    size_t h = place(key);
    if (slot_values[h] == kEmpty) {
      slot_keys[h] = key;
      slot_values[h] = static_cast<uint32_t>(i);
    }
    maybe[(key >> 48) / 64] |= uint64_t{1} << ((key >> 48) % 64);
    lengths.emplace_back(s.length, s.graphic_ascii);
    any_other |= !s.graphic_ascii;
  }
  std::sort(lengths.begin(), lengths.end());
  std::vector<std::pair<uint32_t, bool>> merged;
  for (const auto& [length, graphic] : lengths) {
    if (!merged.empty() && merged.back().first == length)
      merged.back().second = merged.back().second && graphic;
    else
      merged.emplace_back(length, graphic);
  }
  std::vector<bool> taken(record.found.size(), false);
  // Whether a token ends at each place, found in one walk: a place is asked
  // about as the end of as many tokens as there are recorded lengths. With
  // graphic ASCII values alone, places with no such byte on either side are
  // never asked about (text of other characters costs no look).
  std::vector<uint64_t> bounds(text.size() / 64 + 1);
  for (size_t at = 0; at <= text.size(); ++at) {
    bool is;
    if (at == 0 || at == text.size()) {
      is = true;
    } else {
      auto before = static_cast<unsigned char>(text[at - 1]);
      auto after = static_cast<unsigned char>(text[at]);
      if (before < 0x80 && after < 0x80)
        is = credential::ascii_token_boundary(before, after);
      else if (any_other || is_graphic_ascii(static_cast<char>(before)) ||
               is_graphic_ascii(static_cast<char>(after)))
        is = credential::at_token_boundary(text, at);
      else
        continue;
    }
    if (is) bounds[at / 64] |= uint64_t{1} << (at % 64);
  }
  auto bound = [&](size_t at) { return ((bounds[at / 64] >> (at % 64)) & 1) != 0; };
  std::vector<uint32_t> wanted;
  wanted.reserve(merged.size());
  std::vector<uint64_t> digests(merged.size());
  size_t run_end = 0;  // where the run of graphic ASCII holding `at` ends
  // Every place where a whole token can start, then each recorded length
  // that ends one there.
  for (size_t at = 0; at < text.size(); ++at) {
    if (at >= run_end) {
      run_end = at;
      while (run_end < text.size() && is_graphic_ascii(text[run_end])) run_end++;
    }
    if (run_end == at && !any_other) continue;
    if (!bound(at)) continue;
    wanted.clear();
    for (const auto& [length, graphic] : merged) {
      if (length > text.size() - at) break;
      if (graphic && at + length > run_end) continue;
      if (bound(at + length)) wanted.push_back(length);
    }
    if (wanted.empty()) continue;
    // The lengths at one place, shortest first, share their first blocks.
    SipPrefixes(record.key, text.substr(at)).digests(wanted, digests.data());
    for (size_t k = 0; k < wanted.size(); ++k) {
      uint32_t length = wanted[k];
      uint64_t digest = digests[k];
      uint64_t key = digest_slot(digest, length);
      if (!may_hold(key)) continue;
      size_t h = place(key);
      if (slot_values[h] == kEmpty || taken[slot_values[h]]) continue;
      const RecordedSecret& s = record.found[slot_values[h]];
      if (s.digest != digest || s.length != length) continue;
      taken[slot_values[h]] = true;
      out.push_back(FoundSecret{std::string(text.substr(at, length)), s.kind});
    }
  }
  return out;
}

namespace {

// The cuts of turn `turn` alone from the record's cuts column (in row
// `rowid`, `size` bytes), read through SQLite's incremental reads: neither
// the column whole nor the other turns' cuts are held.
std::optional<ConversationCuts> read_turn_cuts(Db& db, int64_t rowid, size_t size, int64_t turn) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db.get(), "main", "secret_digests", "cuts", rowid, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return std::nullopt;
  }
  std::optional<ConversationCuts> cuts;
  if (static_cast<size_t>(sqlite3_blob_bytes(blob)) == size)
    cuts = decode_turn_cuts(size, [blob](size_t at, size_t n, char* out) {
      return sqlite3_blob_read(blob, out, static_cast<int>(n), static_cast<int>(at)) == SQLITE_OK;
    }, turn);
  sqlite3_blob_close(blob);
  return cuts;
}

}  // namespace

std::optional<SecretsRecord> read_secrets_record(Db& db, std::string_view session_id,
                                                 std::optional<int64_t> turn) {
  if (!db.has_extension) return std::nullopt;
  // For one turn the cuts are read apart, so their length and type only
  // (neither reads the value).
  Stmt st = db.prepare(
      turn ? "SELECT first_row, last_row, turns, rewritten, reaches_on, found, version, changed, "
             "typeof(cuts), length(cuts), rowid FROM secret_digests WHERE session_id = ?1"
           : "SELECT first_row, last_row, turns, rewritten, reaches_on, found, version, changed, "
             "cuts FROM secret_digests WHERE session_id = ?1");
  st.bind(1, session_id);
  if (!st.next()) return std::nullopt;
  for (int col : {0, 1, 2, 3, 4, 6, 7})
    if (st.column_type(col) != SQLITE_INTEGER) return std::nullopt;
  if (st.column_type(5) != SQLITE_BLOB) return std::nullopt;
  SecretsRecord record;
  record.stamp = {st.int64(0), st.int64(1), st.int64(2), st.int64(3),
                  TurnVersion{st.int64(6), st.int64(7)}};
  if (!decode(st.blob_view(5), record)) return std::nullopt;
  if (turn) {
    if (st.text_view(8) == "blob") {
      record.cuts = read_turn_cuts(db, st.int64(10), static_cast<size_t>(st.int64(9)), *turn);
      if (!record.cuts) return std::nullopt;
    }
  } else if (st.column_type(8) == SQLITE_BLOB) {
    record.cuts = decode_cuts(st.blob_view(8));
    if (!record.cuts) return std::nullopt;
  }
  return record;
}

bool write_secrets_record(Db& db, std::string_view session_id, const SecretsRecord& record) {
  if (!db.has_extension || (record.cuts && !record.cuts->every_turn)) return false;
  Stmt st = db.prepare(
      "INSERT OR REPLACE INTO secret_digests "
      "(session_id, first_row, last_row, turns, rewritten, reaches_on, found, version, changed, "
      "cuts) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  std::string blob = encode(record);
  std::string cuts = record.cuts ? encode_cuts(*record.cuts) : std::string();
  st.bind(1, session_id)
      .bind(2, record.stamp.first_row)
      .bind(3, record.stamp.last_row)
      .bind(4, record.stamp.turns)
      .bind(5, record.stamp.rewritten)
      // Read by earlier builds, which grew a record by the turns appended
      // unless the text before them reached on; this one gates it whole.
      .bind(6, int64_t{1})
      .bind_blob(7, blob.data(), blob.size())
      .bind(8, record.stamp.version.version)
      .bind(9, record.stamp.version.changed);
  if (record.cuts)
    st.bind_blob(10, cuts.data(), cuts.size());
  else
    st.bind_null(10);
  return st.run();
}

}  // namespace vorn
