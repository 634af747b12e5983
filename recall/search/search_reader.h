// Where one search reads from: the caller's connection, helped by a snapshot
// of the index when there is one (search_cache.h). With a snapshot every
// answer is checked against the index where it is cheap; a disagreement marks
// the reader broken, and the search is then made again without it. It is the
// hit assembly's source of turns and excerpts (search_hits.h).
//
// Belongs to one search on the caller's thread and connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/search_hits.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/vectors/search_scope.h"

namespace vorn {

class SearchReader : public TurnSource {
 public:
  SearchReader(Db& db, std::shared_ptr<const SearchSnapshot> snapshot)
      : db_(db), snap_(std::move(snapshot)) {}

  Db& db() { return db_; }
  const SearchSnapshot* snapshot() const { return snap_.get(); }

  // True when the answers stand: no snapshot, or one that held throughout.
  bool confirm() const { return !snap_ || (!broken_ && search_snapshot_current(*snap_)); }

  bool rows_trusted() const { return snap_ && snap_->rows && snap_->rows->spans_trusted; }

  JoinInfo join_info(std::string_view session_id);

  // The conversation a `messages` row joins, as text; none when the row is
  // gone or its session id can join no conversation. `readable` tells
  // whether the id is stored as text (a number joins by its text form but
  // does not read as a session id).
  std::optional<std::string> row_session(int64_t rowid, bool& readable);

  // The turn position of a row within its conversation.
  std::optional<int64_t> ord_of(const std::string& session_id, int64_t rowid);

  bool turn(const CandidateKey& key, std::string& role, std::string& body) override;

  // Whether a row stored under this rowid belongs to the conversation, read
  // from the index (to check what the snapshot says).
  bool row_in(int64_t rowid, std::string_view session_id);

  // The full-text query and where its candidates are stored, for excerpts.
  void set_fulltext(std::string query, std::map<CandidateKey, int64_t> rowids) {
    fts_query_ = std::move(query);
    fulltext_rowids_ = std::move(rowids);
  }
  // Excerpts made beforehand, used instead.
  void give_excerpts(std::map<CandidateKey, std::string> excerpts) {
    given_excerpts_ = std::move(excerpts);
  }

  bool excerpt(const CandidateKey& key, std::string& out) override;

  void mark_broken() { broken_ = true; }
  // The snapshot's shared vector store failed a check (and so is broken).
  void mark_damaged() { broken_ = damaged_ = true; }
  bool found_damage() const { return damaged_; }

 private:
  struct Direct {
    bool has_row = false;
    bool path_is_text = false;
    std::string path;
  };

  // A conversation's rowids, read once per search.
  const std::vector<int64_t>& rowids(const std::string& session_id);

  Db& db_;
  std::shared_ptr<const SearchSnapshot> snap_;
  bool broken_ = false;
  bool damaged_ = false;
  std::map<std::string, Direct, std::less<>> joins_;
  std::map<std::string, std::vector<int64_t>, std::less<>> rowids_;
  Stmt row_session_;
  Stmt check_row_;
  Stmt turn_;
  Stmt excerpt_;
  std::string fts_query_;
  std::map<CandidateKey, int64_t> fulltext_rowids_;
  std::map<CandidateKey, std::string> given_excerpts_;
};

}  // namespace vorn
