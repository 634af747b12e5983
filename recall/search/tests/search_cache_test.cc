// What search keeps in memory between calls never outlives a change to the
// index: every commit, by any connection, shows in the next search; turns not
// yet committed on the searching connection are found; a replaced file is
// read afresh; searches on many threads agree.
#include "recall/search/snapshot/search_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>

#include "base/files/checked_pieces.h"
#include "base/files/shared_store.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/snapshot/store_making.h"
#include "recall/search/snapshot/store_writers.h"
#include "recall/search/stores/row_cache.h"
#include "recall/search/stores/vector_cache.h"
#include "recall/search/tests/search_corpus.h"
#include "tests/models/test_models.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using testing::all_results;

std::vector<std::string> found(Db& db, const std::string& query,
                               std::optional<std::string_view> project = std::nullopt) {
  std::vector<std::string> out;
  for (const SearchHit& h : hybrid_search(db, nullptr, query, project, 60))
    out.push_back(h.session_id + "#" + std::to_string(h.ord));
  return out;
}

using Keys = std::vector<std::string>;

TEST(SearchSnapshot, EveryCommitShowsInTheNextSearch) {
  testing::TempHome home;
  std::optional<Db> a = open_index();
  std::optional<Db> b = open_index();
  ASSERT_TRUE(a && b);
  testing::build_search_corpus(*a, {.seed = 2, .sessions = 10, .max_turns = 5});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  EXPECT_EQ(found(*a, "kiwi"), Keys{});
  EXPECT_TRUE(semantic_candidates(*a, *bag, "kiwi smoothie recipe", std::nullopt, false).empty());

  // Another connection adds a conversation.
  ASSERT_TRUE(put_session(*b, {"k", "codex", "Fruit", "p", "/old", "", 1, 2, 1}));
  ASSERT_TRUE(
      put_messages(*b, "k", {{"You", "a kiwi smoothie recipe please"}, {"Assistant", "ok"}}, "f"));
  EXPECT_EQ(found(*a, "kiwi"), Keys{"k#0"});
  EXPECT_EQ(found(*a, "kiwi", "/old"), Keys{"k#0"});

  // The searching connection moves it to another project.
  ASSERT_TRUE(put_session(*a, {"k", "codex", "Fruit", "p", "/new", "", 1, 2, 1}));
  EXPECT_EQ(found(*a, "kiwi", "/old"), Keys{});
  EXPECT_EQ(found(*a, "kiwi", "/new"), Keys{"k#0"});

  // Vectors written elsewhere are compared at once.
  embed_everything(*b, *bag);
  std::vector<VectorCandidate> near =
      semantic_candidates(*a, *bag, "kiwi smoothie recipe", std::nullopt, false);
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near[0].key, (CandidateKey{"k", 0}));

  // The turns are rewritten: the old text is gone, the new one is found.
  ASSERT_TRUE(put_messages(*b, "k", {{"You", "a mango lassi instead"}}, "g"));
  EXPECT_EQ(found(*a, "kiwi"), Keys{});
  EXPECT_EQ(found(*a, "mango"), Keys{"k#0"});

  // Uncommitted turns of the searching connection are found; rolled back,
  // they are gone.
  ASSERT_TRUE(a->exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(put_messages(*a, "k", {{"You", "papaya now"}}, "h"));
  EXPECT_EQ(found(*a, "papaya"), Keys{"k#0"});
  ASSERT_TRUE(a->exec("ROLLBACK"));
  EXPECT_EQ(found(*a, "papaya"), Keys{});
  EXPECT_EQ(found(*a, "mango"), Keys{"k#0"});
}

TEST(SearchSnapshot, AFileReplacedAtTheSamePathIsReadAfresh) {
  testing::TempHome home;
  std::string path = *index_path();
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_session(*db, {"old", "codex", "t", "p", "/p", "", 1, 1, 1}));
    ASSERT_TRUE(put_messages(*db, "old", {{"You", "the walrus sings"}}, "f"));
    EXPECT_EQ(found(*db, "walrus"), Keys{"old#0"});
  }
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_session(*db, {"new", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_messages(*db, "new", {{"You", "the walrus dances"}}, "f"));
  EXPECT_EQ(found(*db, "walrus"), Keys{"new#0"});
}

TEST(SearchSnapshot, SearchesOnManyThreadsAgree) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  testing::build_search_corpus(*db, {.seed = 4, .sessions = 24, .max_turns = 8});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::vector<std::string> queries = {"the", "parser config", "re-use", "token window"};
  std::vector<std::vector<SearchHit>> want;
  ASSERT_TRUE(db->exec("BEGIN"));  // inside a transaction: no snapshot
  for (const std::string& q : queries)
    want.push_back(hybrid_search(*db, bag.get(), q, std::nullopt, 60));
  ASSERT_TRUE(db->exec("COMMIT"));

  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&, t] {
      std::optional<Db> own = open_index();
      for (int round = 0; round < 5; round++)
        for (size_t i = 0; i < queries.size(); i++)
          if (!own || hybrid_search(*own, bag.get(), queries[i], std::nullopt, 60) != want[i])
            mismatches[t]++;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// The snapshot grows by what was added, takes out and reads again the
// conversations something was taken away from, and is made anew only when it
// cannot tell what changed; either way a search finds what the index holds
// (as a search inside a transaction, which uses no snapshot, does).
TEST(SearchSnapshot, GrowsByAddedRowsAndIsMadeAnewOtherwise) {
  testing::TempHome home;
  std::optional<Db> a = open_index();
  std::optional<Db> b = open_index();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->has_extension);
  testing::build_search_corpus(*a, {.seed = 7, .sessions = 20, .max_turns = 8});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*a, *bag);
  std::string file = *index_path();
  auto check = [&](SnapshotRefresh want, const char* step) {
    // The shared row store a build wrote is there for the next one.
    ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
    std::string with = all_results(*a, *bag);
    SnapshotRefresh got = last_snapshot_refresh(file);
    // Made anew: from the index, or from the shared row store and what the
    // index says changed since it was made.
    if (want == SnapshotRefresh::LOADED && got == SnapshotRefresh::BUILT) got = want;
    EXPECT_EQ(got, want) << step;
    ASSERT_TRUE(a->exec("BEGIN"));
    std::string without = all_results(*a, *bag);
    ASSERT_TRUE(a->exec("COMMIT"));
    EXPECT_EQ(with, without) << step;
  };
  check(SnapshotRefresh::BUILT, "first");
  check(SnapshotRefresh::REUSED, "unchanged");

  // A new conversation, its turns and vectors: only added rows.
  ASSERT_TRUE(put_session(*b, {"k1", "codex", "Fruit", "p", "/p/a", "", 9, 2, 1}));
  ASSERT_TRUE(put_messages(*b, "k1",
                           {{"You", "a kiwi smoothie recipe with the parser config please"},
                            {"Assistant", "the kiwi smoothie: blend the parser config"}},
                           "f"));
  embed_everything(*b, *bag);
  check(SnapshotRefresh::GROWN, "new conversation");
  // Rows of a conversation that a program not keeping spans wrote: still
  // added rows, but they cannot be placed by rowid any more.
  ASSERT_TRUE(b->exec(
      "INSERT INTO messages (session_id, role, body) VALUES ('k1', 'You', 'kiwi the again')"));
  check(SnapshotRefresh::GROWN, "rows without a span");

  // Turns appended to conversations (after other conversations' turns, and
  // right after their own), with their vectors: growth, not a rewrite.
  // Made anew: from the shared row store the first build left (the index as
  // it was then, plus what was added since).
  ASSERT_TRUE(a->exec("DELETE FROM messages WHERE body = 'kiwi the again'"));
  check(SnapshotRefresh::LOADED, "a row taken away again");
  for (const char* id : {"s04", "s05"}) {
    std::vector<Turn> turns = session_messages(*b, id);
    ASSERT_FALSE(turns.empty()) << id;
    turns.push_back({"You", "an appended kiwi turn about the parser config smoothie"});
    ASSERT_TRUE(put_messages(*b, id, turns, "appended"));
  }
  embed_everything(*b, *bag);
  check(SnapshotRefresh::GROWN, "turns appended");
  {
    std::vector<Turn> turns = session_messages(*b, "s05");
    turns.push_back({"Assistant", "and kiwi once more for the parser"});
    ASSERT_TRUE(put_messages(*b, "s05", turns, "appended again"));
  }
  embed_everything(*b, *bag);
  check(SnapshotRefresh::GROWN, "turns appended right after their own");
  {
    // The rows are still placed by their spans and runs, not looked up.
    std::shared_ptr<const SearchSnapshot> snap =
        search_snapshot(*a, SnapshotPart::BUILD, SnapshotPart::NONE);
    ASSERT_TRUE(snap && snap->rows);
    EXPECT_TRUE(snap->rows->spans_trusted);
  }

  // Each of these takes something away or rewrites it, and the index records
  // which conversation: that conversation is read again, nothing else, and no
  // vector is read from the table.
  struct Change {
    const char* what;
    const char* sql;
    uint64_t reread;  // conversations whose turns are read again
  };
  snapshot_table_reads(file);
  snapshot_conversations_reread(file);
  for (const Change& c : {
           Change{"turns rewritten", "", 1},
           // Its turns are as they were: only its vectors are read again (and
           // a conversation moved keeps its vectors).
           Change{"a vector replaced",
                  "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
                  "SELECT session_id, ord, win, digest, zeroblob(length(vec)) FROM vectors "
                  "LIMIT 1",
                  0},
           Change{"vectors deleted", "DELETE FROM vectors WHERE session_id = 'k1'", 0},
           Change{"a conversation moved",
                  "UPDATE sessions SET project_path = '/p/b' WHERE session_id = 'k1'", 1},
           // Its row is read again as a new one: its turns are as they were.
           Change{"a conversation replaced whole",
                  "INSERT OR REPLACE INTO sessions (session_id, source, project_path) "
                  "VALUES ('s02', 'codex', '/p/elsewhere')",
                  0},
           Change{"a conversation deleted by another program",
                  "BEGIN; DELETE FROM messages WHERE rowid BETWEEN (SELECT first_row FROM "
                  "turn_spans WHERE session_id = 's06') AND (SELECT last_row FROM turn_spans "
                  "WHERE session_id = 's06') AND session_id = 's06'; DELETE FROM turn_runs "
                  "WHERE session_id = 's06'; DELETE FROM turn_spans WHERE session_id = 's06'; "
                  "DELETE FROM vectors WHERE session_id = 's06'; DELETE FROM sessions WHERE "
                  "session_id = 's06'; COMMIT",
                  1},
       }) {
    if (*c.sql)
      ASSERT_TRUE(b->exec(c.sql)) << c.what;
    else
      ASSERT_TRUE(put_messages(*b, "s03", {{"You", "kiwi smoothie the parser"}}, "g"));
    check(SnapshotRefresh::GROWN, c.what);
    EXPECT_EQ(snapshot_table_reads(file), 0u) << c.what;
    EXPECT_EQ(snapshot_conversations_reread(file), c.reread) << c.what;
  }
  // A row deleted by a program that keeps no spans and no record: the rows
  // no longer add up, and the snapshot is made anew.
  ASSERT_TRUE(b->exec("DELETE FROM messages WHERE rowid = (SELECT max(rowid) FROM messages)"));
  check(SnapshotRefresh::LOADED, "a row deleted by a program not keeping spans");
  // A conversation's row written again unchanged (every indexing pass does)
  // is no change to a search.
  std::string path;
  {
    Stmt st = b->prepare("SELECT project_path FROM sessions WHERE session_id = 's01'");
    ASSERT_TRUE(st.next());
    path = st.text(0);
  }
  ASSERT_TRUE(put_session(*b, {"s01", "codex", "again", "p", path, "", 99, 2, 1}));
  check(SnapshotRefresh::GROWN, "row written again");
}

// The vectors read for a snapshot are written to a file beside the index that
// the next process maps instead of reading them; a file that does not belong
// to the index as it is now is never used.
TEST(VectorCache, SharedFileIsUsedOnlyWhileItMatchesTheIndex) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 3, .sessions = 12, .max_turns = 6});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  Stmt gen = db->prepare(
      "SELECT file_id, removals, (SELECT max(rowid) FROM vectors), (SELECT count(*) FROM "
      "vectors) FROM index_generation");
  ASSERT_TRUE(gen.next());
  int64_t file_id = gen.int64(0), removals = gen.int64(1), max_rowid = gen.int64(2),
          count = gen.int64(3);
  gen = Stmt();
  std::string path = vector_cache_path(*index_path());

  // A search writes the file (on a helper thread).
  semantic_candidates(*db, *bag, "the parser", std::nullopt, false);
  std::shared_ptr<const VectorBase> mapped;
  for (int i = 0; i < 200 && !mapped; i++) {
    mapped = open_vector_cache(path, file_id, removals, max_rowid);
    if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->mapped);
  EXPECT_EQ(static_cast<int64_t>(mapped->run.rows.size()), count);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same rows, vectors and conversations as read from the index.
  ASSERT_TRUE(db->exec("BEGIN"));
  std::shared_ptr<const VectorBase> read = read_vector_base(*db, {file_id, removals, 0});
  ASSERT_TRUE(db->exec("COMMIT"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->run.rows.size(), mapped->run.rows.size());
  EXPECT_EQ(read->ids, mapped->ids);
  EXPECT_EQ(0, std::memcmp(read->run.data, mapped->run.data, count * EMBED_DIMS));
  EXPECT_EQ(read->stamp.last_rowid, mapped->stamp.last_rowid);

  // Another index, an index at an earlier change count than the file, or an
  // index behind the file at its count. An index at a later count uses it
  // (what the removals since took away is read again on top of it).
  EXPECT_FALSE(open_vector_cache(path, file_id + 1, removals, max_rowid));
  if (removals > 0) {
    EXPECT_FALSE(open_vector_cache(path, file_id, removals - 1, max_rowid));
  }
  EXPECT_FALSE(open_vector_cache(path, file_id, removals, max_rowid - 1));
  EXPECT_TRUE(open_vector_cache(path, file_id, removals + 1, max_rowid));
  EXPECT_TRUE(open_vector_cache(path, file_id, removals + 1, max_rowid - 1));
  // A damaged file.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t cut : {size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), cut);
    EXPECT_FALSE(open_vector_cache(path, file_id, removals, max_rowid)) << cut;
  }
  // Bytes flipped among the vectors: the file fails its check and is never
  // used; a search makes it anew.
  std::string bad = bytes;
  bad[bytes.size() - 3] = static_cast<char>(bad[bytes.size() - 3] ^ 0x11);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bad.data(), bad.size());
  EXPECT_FALSE(open_vector_cache(path, file_id, removals, max_rowid));
  std::shared_ptr<const VectorBase> listed =
      open_vector_cache(path, file_id, removals, max_rowid, VectorCheck::LIST);
  // (Here the list lies in the same piece of the file as the damage.)
  if (listed) {
    EXPECT_FALSE(listed->verify(0, listed->run.ranges.size()));
  }
  // A copy of the index beside the damaged store, as a process that has not
  // searched it yet finds them.
  ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  std::string copy = *index_path() + ".copy";
  std::filesystem::copy_file(*index_path(), copy);
  std::string copy_store = vector_cache_path(copy);
  std::ofstream(copy_store, std::ios::binary | std::ios::trunc).write(bad.data(), bad.size());
  std::optional<Db> other = open_index_at(copy);
  ASSERT_TRUE(other);
  std::vector<VectorCandidate> from_copy =
      semantic_candidates(*other, *bag, "the parser", std::nullopt, false);
  EXPECT_EQ(from_copy.size(), semantic_candidates(*db, *bag, "the parser", std::nullopt, false).size());
  mapped.reset();
  for (int i = 0; i < 200 && !mapped; i++) {
    mapped = open_vector_cache(copy_store, file_id, removals, max_rowid);
    if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(mapped) << "the damaged store was not made anew";
  EXPECT_EQ(0, std::memcmp(read->run.data, mapped->run.data, count * EMBED_DIMS));
  EXPECT_FALSE(std::filesystem::exists(copy_store + ".new"));

  // Turns appended to a conversation, and their vectors, leave the store
  // usable (they are read on top of it); so does a rewrite (the conversation
  // is read again on top of it).
  {
    std::vector<Turn> turns = session_messages(*other, "s01");
    ASSERT_FALSE(turns.empty());
    turns.push_back({"You", "one more turn about the parser, appended later on"});
    ASSERT_TRUE(put_messages(*other, "s01", turns, "grown"));
    embed_everything(*other, *bag);
    Stmt now = other->prepare(
        "SELECT removals, (SELECT max(rowid) FROM vectors), (SELECT count(*) FROM vectors) "
        "FROM index_generation");
    ASSERT_TRUE(now.next());
    EXPECT_EQ(now.int64(0), removals);
    EXPECT_GT(now.int64(2), count);
    EXPECT_TRUE(open_vector_cache(copy_store, file_id, now.int64(0), now.int64(1)));
    ASSERT_TRUE(put_messages(*other, "s01", {{"You", "rewritten whole"}}, "rewritten"));
    Stmt after = other->prepare("SELECT removals, (SELECT max(rowid) FROM vectors) FROM index_generation");
    ASSERT_TRUE(after.next());
    EXPECT_GT(after.int64(0), removals);
    EXPECT_TRUE(open_vector_cache(copy_store, file_id, after.int64(0), after.int64(1)));
  }
}

// A search without a snapshot (inside a transaction, or the hook's) reads the
// vectors of the conversations in scope from the shared store, and those
// added since from the index: the same list as the table gives, whether the
// store is there, missing or damaged.
TEST(VectorCache, ASearchWithoutASnapshotReadsTheStoreAsTheTableSays) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 11, .sessions = 16, .max_turns = 7});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  all_results(*db, *bag);  // makes the store
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  std::string path = vector_cache_path(*index_path());
  ASSERT_TRUE(std::filesystem::exists(path));
  // Vectors added since the store was made.
  for (const char* id : {"s02", "s07"}) {
    std::vector<Turn> turns = session_messages(*db, id);
    turns.push_back({"You", "a kiwi smoothie and the parser config, appended"});
    ASSERT_TRUE(put_messages(*db, id, turns, "grown"));
  }
  embed_everything(*db, *bag);
  auto without_snapshot = [&] {
    EXPECT_TRUE(db->exec("BEGIN"));
    std::string out = all_results(*db, *bag);
    EXPECT_TRUE(db->exec("COMMIT"));
    return out;
  };
  std::string from_store = without_snapshot();
  std::string bytes = testing::read_file(path);
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() - 100] = static_cast<char>(bytes[bytes.size() - 100] ^ 0x40);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  EXPECT_EQ(without_snapshot(), from_store) << "damaged store";
  std::filesystem::remove(path);
  EXPECT_EQ(without_snapshot(), from_store) << "no store";
}

// A process checks each piece of the mapped store when a search first reads
// it, not when it maps the store: a search of one project checks that
// project's pieces. A piece damaged after the store was mapped is found by
// the first search that reads it; that search answers from the index (the
// same answers), and the store is made anew.
TEST(VectorCache, APieceFoundDamagedWhenFirstReadIsRefusedAndTheStoreMadeAnew) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 21, .sessions = 48, .max_turns = 12});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::string expected = all_results(*db, *bag);  // also makes the store
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  // A copy of the index and its store, as a process that has not searched
  // it yet finds them.
  std::string copy = *index_path() + ".copy";
  std::filesystem::copy_file(*index_path(), copy);
  std::string store = vector_cache_path(copy);
  std::filesystem::copy_file(vector_cache_path(*index_path()), store);
  std::optional<Db> other = open_index_at(copy);
  ASSERT_TRUE(other);
  Stmt gen = other->prepare(
      "SELECT file_id, removals, (SELECT max(rowid) FROM vectors) FROM index_generation");
  ASSERT_TRUE(gen.next());
  const int64_t file_id = gen.int64(0), removals = gen.int64(1), max_rowid = gen.int64(2);
  gen = Stmt();

  // The pieces (4 KiB from the start of the body, where the first section
  // begins) holding conversations of /p/a, and a piece holding another's
  // vectors only.
  std::shared_ptr<const VectorBase> base =
      open_vector_cache(store, file_id, removals, max_rowid, VectorCheck::LIST);
  ASSERT_TRUE(base && base->store);
  const char* body = reinterpret_cast<const char*>(base->store->section(0).data());
  auto piece = [&](const void* at) {
    return static_cast<size_t>(static_cast<const char*>(at) - body) / SHARED_STORE_CHUNK;
  };
  std::set<std::string> in_a;
  for (Stmt st = other->prepare("SELECT session_id FROM sessions WHERE project_path = '/p/a'");
       st.next();)
    in_a.insert(st.text(0));
  std::set<size_t> read_for_a;
  for (const VectorRun::Range& r : base->run.ranges) {
    if (!in_a.count(std::string(base->ids[r.session]))) continue;
    // Its rows and its vectors, first piece to last.
    for (auto [from, to] :
         {std::pair{static_cast<const void*>(base->run.rows.data() + r.begin),
                    static_cast<const void*>(base->run.rows.data() + r.end)},
          std::pair{static_cast<const void*>(base->run.data + size_t{r.begin} * EMBED_DIMS),
                    static_cast<const void*>(base->run.data + size_t{r.end} * EMBED_DIMS)}})
      for (size_t p = piece(from); p <= piece(static_cast<const char*>(to) - 1); p++)
        read_for_a.insert(p);
  }
  std::optional<size_t> damage_at;  // an offset in the file
  for (const VectorRun::Range& r : base->run.ranges) {
    if (in_a.count(std::string(base->ids[r.session]))) continue;
    const int8_t* v = base->run.data + size_t{r.begin} * EMBED_DIMS;
    if (read_for_a.count(piece(v))) continue;
    damage_at = static_cast<size_t>(reinterpret_cast<const char*>(v) -
                                    static_cast<const char*>(base->store->map()));
    break;
  }
  ASSERT_TRUE(damage_at) << "no piece holds only other conversations' vectors";
  base.reset();

  // A search of everything's words (no vectors), then one of /p/a's vectors:
  // the snapshot maps the store and checks /p/a's pieces.
  found(*other, "the");
  std::vector<VectorCandidate> a_only =
      semantic_candidates(*other, *bag, "parser config", "/p/a", false);
  ASSERT_TRUE(db->exec("BEGIN"));
  EXPECT_EQ(a_only.size(),
            semantic_candidates(*db, *bag, "parser config", "/p/a", false).size());
  ASSERT_TRUE(db->exec("COMMIT"));
  // Damaged in place, under the mapping.
  {
    std::fstream f(store, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(*damage_at));
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x5a);
    f.seekp(static_cast<std::streamoff>(*damage_at));
    f.write(&c, 1);
  }
  EXPECT_FALSE(open_vector_cache(store, file_id, removals, max_rowid));
  // Every search answers as the index does.
  EXPECT_EQ(all_results(*other, *bag), expected);
  // And the store was made anew.
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  std::shared_ptr<const VectorBase> remade;
  for (int i = 0; i < 200 && !remade; i++) {
    remade = open_vector_cache(store, file_id, removals, max_rowid);
    if (!remade) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(remade) << "the damaged store was not made anew";
  EXPECT_EQ(all_results(*other, *bag), expected);
}

// The conversations and turn lengths a build read are written to a file
// beside the index, from which a process that has not searched the index yet
// makes its snapshot: while turns are only added, that file stays usable (what
// was added since is read on top of it); after a rewrite, or when its bytes
// or its state do not fit the index, it is never used. The results are those
// of the index either way.
TEST(RowCache, ANewProcessMakesItsSnapshotFromTheStoreWhileItFits) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 5, .sessions = 14, .max_turns = 7});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  std::string file = *index_path();
  std::string store = row_cache_path(file);
  std::string built = all_results(*db, *bag);
  EXPECT_EQ(last_snapshot_refresh(file), SnapshotRefresh::BUILT);
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  ASSERT_TRUE(std::filesystem::exists(store));
  struct stat st {};
  ASSERT_EQ(stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string good_store = testing::read_file(store);

  // Each "new process" searches a copy of the index (a file it has not
  // searched yet) with a store beside it. `store_bytes` empty: the store the
  // copy's own searches leave.
  int copies = 0;
  auto search_copy = [&](const std::string& store_bytes, SnapshotRefresh want,
                         const char* step) -> std::string {
    EXPECT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)")) << step;
    std::string copy = file + ".copy" + std::to_string(copies++);
    std::filesystem::copy_file(file, copy);
    std::ofstream(row_cache_path(copy), std::ios::binary | std::ios::trunc)
        .write(store_bytes.data(), static_cast<std::streamsize>(store_bytes.size()));
    std::optional<Db> other = open_index_at(copy);
    EXPECT_TRUE(other) << step;
    if (!other) return {};
    std::string with = all_results(*other, *bag);
    EXPECT_EQ(last_snapshot_refresh(copy), want) << step;
    EXPECT_TRUE(other->exec("BEGIN"));
    std::string without = all_results(*other, *bag);
    EXPECT_TRUE(other->exec("COMMIT"));
    EXPECT_EQ(with, without) << step;
    EXPECT_TRUE(wait_for_store_writes(std::chrono::seconds(30))) << step;
    return with;
  };
  EXPECT_EQ(search_copy(good_store, SnapshotRefresh::LOADED, "as made"), built);

  // Turns appended to conversations and a conversation added: the store is
  // still used, what was added read on top of it.
  for (const char* id : {"s02", "s06"}) {
    std::vector<Turn> turns = session_messages(*db, id);
    ASSERT_FALSE(turns.empty()) << id;
    turns.push_back({"You", "a kiwi smoothie and the parser config, appended later"});
    ASSERT_TRUE(put_messages(*db, id, turns, "grown"));
  }
  ASSERT_TRUE(put_session(*db, {"k9", "codex", "Fruit", "p", "/p/a", "", 9, 1, 1}));
  ASSERT_TRUE(put_messages(*db, "k9", {{"You", "the kiwi parser config again"}}, "k"));
  embed_everything(*db, *bag);
  std::string grown = search_copy(good_store, SnapshotRefresh::LOADED, "turns appended");
  EXPECT_NE(grown, built);

  // Damaged, cut short, of another kind: never used, and made anew.
  std::string flipped = good_store;
  flipped[flipped.size() - 5] = static_cast<char>(flipped[flipped.size() - 5] ^ 0x21);
  for (const auto& [bytes, what] : {std::pair{flipped, "a byte flipped"},
                                    std::pair{good_store.substr(0, good_store.size() / 2),
                                              "cut short"},
                                    std::pair{std::string("not a store"), "another file"}}) {
    int copy = copies;
    EXPECT_EQ(search_copy(bytes, SnapshotRefresh::BUILT, what), grown) << what;
    std::string remade = testing::read_file(row_cache_path(file + ".copy" + std::to_string(copy)));
    EXPECT_NE(remade, bytes) << what;
    EXPECT_FALSE(remade.empty()) << what;
  }

  // A store made from a later state of the file than the one beside it.
  {
    EXPECT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::string older = file + ".older";
    std::filesystem::copy_file(file, older);
    ASSERT_TRUE(put_session(*db, {"k10", "codex", "More", "p", "/p/a", "", 9, 1, 1}));
    ASSERT_TRUE(put_messages(*db, "k10", {{"You", "the kiwi parser once more"}}, "k"));
    std::string later = search_copy({}, SnapshotRefresh::BUILT, "store of a later state");
    ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
    std::string later_store = testing::read_file(row_cache_path(file + ".copy" +
                                                                std::to_string(copies - 1)));
    ASSERT_FALSE(later_store.empty());
    std::filesystem::copy_file(older, file + ".copy" + std::to_string(copies));
    std::string copy = file + ".copy" + std::to_string(copies++);
    std::ofstream(row_cache_path(copy), std::ios::binary | std::ios::trunc)
        .write(later_store.data(), static_cast<std::streamsize>(later_store.size()));
    std::optional<Db> other = open_index_at(copy);
    ASSERT_TRUE(other);
    std::string with = all_results(*other, *bag);
    EXPECT_EQ(last_snapshot_refresh(copy), SnapshotRefresh::BUILT);
    ASSERT_TRUE(other->exec("BEGIN"));
    EXPECT_EQ(with, all_results(*other, *bag));
    ASSERT_TRUE(other->exec("COMMIT"));
    ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  }

  // A rewrite, a conversation deleted, a vector replaced: the store made
  // before them is still used, what they took away read again on top of it.
  ASSERT_TRUE(put_messages(*db, "s03", {{"You", "rewritten whole: kiwi smoothie"}}, "r"));
  ASSERT_TRUE(db->exec("DELETE FROM turn_spans WHERE session_id = 's04'"));
  ASSERT_TRUE(db->exec("DELETE FROM messages WHERE session_id = 's04'"));
  ASSERT_TRUE(db->exec("DELETE FROM sessions WHERE session_id = 's04'"));
  ASSERT_TRUE(db->exec(
      "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
      "SELECT session_id, ord, win, digest, vec FROM vectors WHERE session_id = 's05' LIMIT 1"));
  embed_everything(*db, *bag);
  search_copy(good_store, SnapshotRefresh::LOADED, "a conversation rewritten");
}

// A snapshot made anew while the stores of the one before were being written
// is written after them: the next process finds the index as it is, not as it
// was before the change that made it anew (a row taken away by a program that
// records nothing, which no store can be brought past).
TEST(RowCache, WhatWasMadeWhileAStoreWasWrittenIsWrittenAfter) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 9, .sessions = 10, .max_turns = 6});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  std::string file = *index_path();
  std::mutex mu;
  std::condition_variable cv;
  int paused = 0;
  bool go = false;
  set_store_write_pause([&] {
    std::unique_lock<std::mutex> lock(mu);
    paused++;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
  });
  all_results(*db, *bag);  // builds both parts; both writers wait
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return paused >= 2; }));
  }
  ASSERT_TRUE(db->exec("DELETE FROM messages WHERE rowid = (SELECT max(rowid) FROM messages)"));
  all_results(*db, *bag);  // made anew while the writers wait
  EXPECT_EQ(last_snapshot_refresh(file), SnapshotRefresh::BUILT);
  {
    std::lock_guard<std::mutex> lock(mu);
    go = true;
  }
  cv.notify_all();
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));
  set_store_write_pause(nullptr);
  Stmt gen = db->prepare(
      "SELECT file_id, removals, (SELECT max(rowid) FROM vectors), "
      "(SELECT count(*) FROM messages_docsize) FROM index_generation");
  ASSERT_TRUE(gen.next());
  std::optional<RowBase> rows = open_row_cache(row_cache_path(file), gen.int64(0), gen.int64(1));
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->stamp.message_rows, gen.int64(3));
  EXPECT_TRUE(open_vector_cache(vector_cache_path(file), gen.int64(0), gen.int64(1), gen.int64(2)));
}

// Vectors are laid out by conversation (in the order each was first stored),
// then by turn, rows of one turn in the order stored, whatever order the
// table holds them in; a short vector reads as zeros past its end.
TEST(VectorCache, StoredVectorsAreLaidOutByConversationAndTurn) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  struct Row {
    const char* session;
    int ord, win;
    int8_t first;  // the vector's first byte tells the rows apart
    size_t bytes;
  };
  const std::vector<std::vector<Row>> tables = {
      // As the indexing pass stores them: already in order.
      {{"a", 0, 0, 1, EMBED_DIMS}, {"a", 1, 0, 2, EMBED_DIMS}, {"b", 0, 0, 3, 5}},
      // Conversations interleaved, turns backwards, one turn's windows apart.
      {{"b", 2, 0, 1, EMBED_DIMS},
       {"a", 1, 0, 2, EMBED_DIMS},
       {"b", 0, 0, 3, 5},
       {"a", 0, 1, 4, EMBED_DIMS},
       {"a", 0, 0, 5, EMBED_DIMS}},
  };
  const std::vector<std::vector<std::string>> expected_ids = {{"a", "b"}, {"b", "a"}};
  const std::vector<std::vector<int8_t>> expected_order = {{1, 2, 3}, {3, 1, 4, 5, 2}};
  for (size_t t = 0; t < tables.size(); t++) {
    ASSERT_TRUE(db->exec("DELETE FROM vectors"));
    for (const Row& r : tables[t]) {
      std::string vec(r.bytes, '\x07');
      vec[0] = static_cast<char>(r.first);
      Stmt ins = db->prepare(
          "INSERT INTO vectors (session_id, ord, win, digest, vec) VALUES (?1, ?2, ?3, 0, ?4)");
      ins.bind(1, r.session).bind(2, r.ord).bind(3, r.win).bind_blob(4, vec.data(), vec.size());
      ASSERT_EQ(ins.step(), SQLITE_DONE);
    }
    ASSERT_TRUE(db->exec("BEGIN"));
    std::shared_ptr<const VectorBase> read = read_vector_base(*db, {});
    ASSERT_TRUE(db->exec("COMMIT"));
    ASSERT_TRUE(read) << t;
    std::vector<std::string> ids(read->ids.begin(), read->ids.end());
    EXPECT_EQ(ids, expected_ids[t]) << t;
    ASSERT_EQ(read->run.rows.size(), expected_order[t].size()) << t;
    for (size_t i = 0; i < expected_order[t].size(); i++) {
      const int8_t* v = read->run.data + i * EMBED_DIMS;
      EXPECT_EQ(v[0], expected_order[t][i]) << t << " row " << i;
      const Row& r = *std::find_if(tables[t].begin(), tables[t].end(),
                                   [&](const Row& x) { return x.first == v[0]; });
      EXPECT_EQ(read->run.rows[i].ord, r.ord) << t << " row " << i;
      EXPECT_EQ(read->run.rows[i].win, r.win) << t << " row " << i;
      EXPECT_EQ(v[EMBED_DIMS - 1], r.bytes == EMBED_DIMS ? 7 : 0) << t << " row " << i;
    }
  }
}

// The table read in parts side by side (each helper on a connection of its
// own) gives what one read of the whole gives, byte for byte: the same
// conversations in the same order, rows, vectors and stamp, with rowids
// missing between the parts, conversations spread over several parts and
// stored out of turn order. A helper whose connection sees another state of
// the table (a vector stored after the caller's read began) reads nothing,
// and the caller reads what it would have. The caller's own work beside the
// read is done once, on its thread, however the table is read.
TEST(VectorCache, ReadInPartsSideBySideGivesWhatOneReadGives) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  const std::string file = *index_path();
  auto store = [&](Db& on, const std::string& session, int ord, int win, int8_t first) {
    std::string vec(ord % 3 == 0 ? EMBED_DIMS : 9, static_cast<char>(ord));
    vec[0] = static_cast<char>(first);
    Stmt ins = on.prepare(
        "INSERT INTO vectors (session_id, ord, win, digest, vec) VALUES (?1, ?2, ?3, 0, ?4)");
    ins.bind(1, session).bind(2, ord).bind(3, win).bind_blob(4, vec.data(), vec.size());
    return ins.step() == SQLITE_DONE;
  };
  for (int i = 0; i < 60; i++) {
    std::string session = std::string(1, static_cast<char>('a' + (i * 7) % 5));
    ASSERT_TRUE(store(*db, session, (i * 13) % 17, i % 2, static_cast<int8_t>(i)));
  }
  ASSERT_TRUE(db->exec("DELETE FROM vectors WHERE rowid IN (3, 4, 5, 20, 41, 42)"));
  auto same = [](const VectorBase& a, const VectorBase& b) {
    std::vector<std::string> ia(a.ids.begin(), a.ids.end()), ib(b.ids.begin(), b.ids.end());
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(a.stamp.last_rowid, b.stamp.last_rowid);
    ASSERT_EQ(a.run.rows.size(), b.run.rows.size());
    ASSERT_EQ(a.run.ranges.size(), b.run.ranges.size());
    for (size_t i = 0; i < a.run.ranges.size(); i++) {
      EXPECT_EQ(a.run.ranges[i].session, b.run.ranges[i].session) << i;
      EXPECT_EQ(a.run.ranges[i].begin, b.run.ranges[i].begin) << i;
      EXPECT_EQ(a.run.ranges[i].end, b.run.ranges[i].end) << i;
    }
    EXPECT_EQ(0, std::memcmp(a.run.rows.data(), b.run.rows.data(),
                             a.run.rows.size() * sizeof(VectorRow)));
    EXPECT_EQ(0, std::memcmp(a.run.data, b.run.data, a.run.rows.size() * EMBED_DIMS));
  };
  std::string folder = std::filesystem::path(file).parent_path().string();
  int helper_checks = 0;
  std::mutex checks_mu;
  VectorReadHelpers helpers{file,
                            [&](Db&) {
                              std::lock_guard<std::mutex> lock(checks_mu);
                              helper_checks++;
                              return true;
                            },
                            3,
                            {}};
  const std::thread::id caller = std::this_thread::get_id();
  int beside_done = 0;
  helpers.beside = [&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    beside_done++;
  };
  for (int64_t part_rows : {1, 2, 7, 64}) {
    set_vector_read_part_rows(part_rows);
    beside_done = 0;
    ASSERT_TRUE(db->exec("BEGIN"));
    std::shared_ptr<const VectorBase> alone = read_vector_base(*db, {});
    std::shared_ptr<const VectorBase> parts = read_vector_base(*db, {}, nullptr, &helpers);
    std::shared_ptr<const VectorBase> parts_in_file = read_vector_base(*db, {}, &folder, &helpers);
    ASSERT_TRUE(db->exec("COMMIT"));
    ASSERT_TRUE(alone && parts && parts_in_file) << part_rows;
    // Once by each read given the helpers, in parts or (64 rows a part) alone.
    EXPECT_EQ(beside_done, 2) << part_rows;
    same(*alone, *parts);
    same(*alone, *parts_in_file);
  }
  EXPECT_GT(helper_checks, 0);
  helpers.beside = nullptr;

  set_vector_read_part_rows(2);
  std::optional<Db> other = open_index();
  ASSERT_TRUE(other);
  ASSERT_TRUE(db->exec("BEGIN"));
  std::shared_ptr<const VectorBase> alone = read_vector_base(*db, {});
  ASSERT_TRUE(store(*other, "z", 1, 0, 99));
  std::shared_ptr<const VectorBase> parts = read_vector_base(*db, {}, &folder, &helpers);
  ASSERT_TRUE(db->exec("COMMIT"));
  ASSERT_TRUE(alone && parts);
  same(*alone, *parts);
  for (std::string_view id : parts->ids) EXPECT_NE(id, "z");
  set_vector_read_part_rows(2048);
}
}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A process that has not searched the index yet (its snapshot is forgotten:
// this process keeps snapshots of two files, and two others are searched).
void forget_snapshot(const std::string& file) {
  for (int i = 0; i < 2; i++) {
    std::string other = file + ".other" + std::to_string(i);
    std::optional<Db> db = open_index_at(other);
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_session(*db, {"o", "codex", "t", "p", "/o", "", 1, 1, 1}));
    ASSERT_TRUE(put_messages(*db, "o", {{"You", "another index"}}, "f"));
    hybrid_search(*db, nullptr, "another", std::nullopt, 8);
  }
}

// The pieces of the vector store this process's snapshot hashed, less those
// of its list of conversations (read, so checked, whenever it is opened).
size_t pieces_hashed(Db& db) {
  std::shared_ptr<const SearchSnapshot> snap =
      search_snapshot(db, SnapshotPart::NONE, SnapshotPart::BUILD);
  if (!snap || !snap->vectors || !snap->vectors->base || !snap->vectors->base->store)
    return SIZE_MAX;
  const SharedStore& store = *snap->vectors->base->store;
  size_t list = 0;
  for (size_t section : {size_t{0}, size_t{2}})  // the ranges and the ids
    list += (store.section(section).size() + SHARED_STORE_CHUNK - 1) / SHARED_STORE_CHUNK;
  size_t hashed = store.hashed_pieces();
  return hashed >= list ? hashed - list : hashed;
}

// A new server does not hash the vector store before its first search, and
// no process hashes a piece that another one (the writer, or the first
// reader) found whole: a store is checked once, not once in every process.
TEST(VectorCache, ANewProcessHashesNoPieceAnotherFoundWhole) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 13, .sessions = 30, .max_turns = 10});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::string file = *index_path();
  const std::string expected = all_results(*db, *bag);  // reads the table, writes the store
  ASSERT_TRUE(wait_for_store_writes(std::chrono::seconds(30)));

  // A new server's warm-up, then its searches: nothing hashed (the writer
  // noted every piece it wrote).
  forget_snapshot(file);
  ASSERT_TRUE(prepare_search_snapshot(file, SnapshotPart::BUILD));
  EXPECT_EQ(pieces_hashed(*db), 0u);
  EXPECT_EQ(all_results(*db, *bag), expected);
  EXPECT_EQ(pieces_hashed(*db), 0u);
  EXPECT_EQ(last_snapshot_refresh(file), SnapshotRefresh::LOADED);

  // Without the record, the first process to read a piece hashes it, once;
  // the next process hashes nothing.
  std::filesystem::remove(checked_pieces_path(vector_cache_path(file)));
  forget_snapshot(file);
  ASSERT_TRUE(prepare_search_snapshot(file, SnapshotPart::BUILD));
  EXPECT_EQ(pieces_hashed(*db), 0u);
  EXPECT_EQ(all_results(*db, *bag), expected);
  size_t first = pieces_hashed(*db);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(all_results(*db, *bag), expected);
  EXPECT_EQ(pieces_hashed(*db), first);
  forget_snapshot(file);
  ASSERT_TRUE(prepare_search_snapshot(file, SnapshotPart::BUILD));
  EXPECT_EQ(all_results(*db, *bag), expected);
  EXPECT_EQ(pieces_hashed(*db), 0u);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The passes make the stores a search reads, so that a process searching
// the index for the first time reads neither every row nor every vector of
// it; the vectors read for that are held in a file, not in memory, and are
// the ones a search would have read. Stores that fit the index are left as
// they are.
TEST(SearchStores, ThePassesMakeThemAndAFirstSearchReadsNoTable) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 17, .sessions = 20, .max_turns = 9});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::string file = *index_path();
  ASSERT_FALSE(std::filesystem::exists(vector_cache_path(file)));

  ASSERT_TRUE(make_search_stores(file));
  ASSERT_TRUE(std::filesystem::exists(vector_cache_path(file)));
  ASSERT_TRUE(std::filesystem::exists(row_cache_path(file)));
  // Nothing else of this process knew of the file: no snapshot was left.
  EXPECT_EQ(last_snapshot_refresh(file), SnapshotRefresh::NONE);
  std::string folder = std::filesystem::path(file).parent_path().string();
  ASSERT_TRUE(db->exec("BEGIN"));
  std::shared_ptr<const VectorBase> in_memory = read_vector_base(*db, {});
  std::shared_ptr<const VectorBase> in_file = read_vector_base(*db, {}, &folder);
  ASSERT_TRUE(db->exec("COMMIT"));
  ASSERT_TRUE(in_memory && in_file);
  ASSERT_EQ(in_memory->run.rows.size(), in_file->run.rows.size());
  EXPECT_EQ(in_memory->ids, in_file->ids);
  EXPECT_EQ(0, std::memcmp(in_memory->run.data, in_file->run.data,
                           in_file->run.rows.size() * EMBED_DIMS));
  EXPECT_EQ(0, std::memcmp(in_memory->run.rows.data(), in_file->run.rows.data(),
                           in_file->run.rows.size() * sizeof(VectorRow)));

  struct stat before {};
  ASSERT_EQ(stat(vector_cache_path(file).c_str(), &before), 0);
  ASSERT_TRUE(make_search_stores(file));
  struct stat again {};
  ASSERT_EQ(stat(vector_cache_path(file).c_str(), &again), 0);
  EXPECT_EQ(before.st_ino, again.st_ino) << "a store that fits was made again";

  std::string first = testing::all_results(*db, *bag);
  EXPECT_EQ(last_snapshot_refresh(file), SnapshotRefresh::LOADED);
  EXPECT_EQ(snapshot_table_reads(file), 0u);
  ASSERT_TRUE(db->exec("BEGIN"));
  EXPECT_EQ(testing::all_results(*db, *bag), first);
  ASSERT_TRUE(db->exec("COMMIT"));
}

// With no stores, the searches of a process whose snapshot reads the vectors
// from the index in parts side by side (into a file beside it) answer as
// the searches after the store it writes from them, and as a search that
// reads the table row by row.
TEST(SearchStores, SearchesOnVectorsReadInPartsAnswerAsTheStoreWrittenFromThem) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 19, .sessions = 20, .max_turns = 9});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::string file = *index_path();
  ASSERT_FALSE(std::filesystem::exists(vector_cache_path(file)));
  set_vector_read_part_rows(5);
  std::string first = testing::all_results(*db, *bag);
  EXPECT_EQ(snapshot_table_reads(file), 1u);
  ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(5)));
  ASSERT_TRUE(std::filesystem::exists(vector_cache_path(file)));
  set_vector_read_part_rows(2048);

  forget_snapshot(file);
  EXPECT_EQ(testing::all_results(*db, *bag), first);
  EXPECT_EQ(snapshot_table_reads(file), 0u);
  ASSERT_TRUE(db->exec("BEGIN"));
  EXPECT_EQ(testing::all_results(*db, *bag), first);
  ASSERT_TRUE(db->exec("COMMIT"));
}

// A server that finds no stores writes them from what its snapshot read:
// the same files, byte for byte, as the passes make.
TEST(SearchStores, AServerMakesTheStoresThePassesMake) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  testing::build_search_corpus(*db, {.seed = 23, .sessions = 20, .max_turns = 9});
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  embed_everything(*db, *bag);
  const std::string file = *index_path();
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(make_search_stores(file));
  const std::string vectors = bytes(vector_cache_path(file));
  const std::string rows = bytes(row_cache_path(file));
  ASSERT_FALSE(vectors.empty());
  ASSERT_FALSE(rows.empty());
  std::string first = testing::all_results(*db, *bag);
  forget_snapshot(file);
  for (const std::string& path : {vector_cache_path(file), row_cache_path(file)})
    ASSERT_TRUE(std::filesystem::remove(path));

  for (int64_t part_rows : {int64_t{5}, int64_t{2048}}) {
    set_vector_read_part_rows(part_rows);
    ASSERT_TRUE(prepare_search_snapshot(file, SnapshotPart::BUILD));
    ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(5)));
    EXPECT_EQ(snapshot_table_reads(file), 1u);
    EXPECT_EQ(bytes(vector_cache_path(file)), vectors) << part_rows;
    EXPECT_EQ(bytes(row_cache_path(file)), rows) << part_rows;
    EXPECT_EQ(testing::all_results(*db, *bag), first);
    forget_snapshot(file);
    for (const std::string& path : {vector_cache_path(file), row_cache_path(file)})
      ASSERT_TRUE(std::filesystem::remove(path));
  }
  set_vector_read_part_rows(2048);
}

}  // namespace
}  // namespace vorn
