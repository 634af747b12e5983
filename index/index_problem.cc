#include "index/index_problem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <vector>

#include "base/sqlite/read_failures.h"
#include "index/index_db.h"

namespace vorn {

namespace {

std::optional<IndexProblem> opened_or_not(std::expected<Db, std::string> db,
                                          const std::string& path) {
  if (!db) return IndexProblem{.readable = false, .reason = db.error(), .path = path};
  return opened_problem(*db, path);
}

// A name from the file's own schema as an identifier: names cannot be bound.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string unreadable(const char* what, const std::string& name, const std::string& why) {
  return std::string("the ") + what + " " + name + " cannot be read (" + why + ")";
}

}  // namespace

std::optional<std::string> unreadable_part(Db& db) {
  ReadTxn txn(db);
  struct Tree {
    bool index;
    std::string name, table;
  };
  std::vector<Tree> trees;
  {
    Stmt st = db.prepare(
        "SELECT type, name, tbl_name FROM sqlite_schema "
        "WHERE rootpage > 0 AND type IN ('table', 'index') ORDER BY rootpage");
    int rc = SQLITE_MISUSE;
    while (st.valid() && (rc = st.step()) == SQLITE_ROW)
      trees.push_back(Tree{st.text_view(0) == "index", st.text(1), st.text(2)});
    if (rc != SQLITE_DONE) return "the list of its tables cannot be read (" + db.errmsg() + ")";
  }
  for (const Tree& t : trees) {
    // One entry through each B-tree alone: the table's own rows (not an
    // index that covers them), or the index's.
    Stmt st = db.prepare(t.index ? "SELECT 1 FROM " + quoted(t.table) + " INDEXED BY " +
                                       quoted(t.name) + " LIMIT 1"
                                 : "SELECT 1 FROM " + quoted(t.name) + " NOT INDEXED LIMIT 1");
    // An index that only covers some rows cannot be walked alone; its
    // table is read all the same.
    if (!st.valid()) {
      if (t.index) continue;
      return unreadable("table", t.name, db.errmsg());
    }
    int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      return unreadable(t.index ? "index" : "table", t.name, db.errmsg());
  }
  return std::nullopt;
}

std::optional<IndexProblem> opened_problem(Db& db, const std::string& path) {
  std::optional<std::string> damage = unreadable_part(db);
  if (!damage && !path.empty()) damage = damage_seen(path);
  if (damage)
    return IndexProblem{.readable = false, .reason = *damage, .path = path, .damaged = true};
  return write_problem(db, path);
}

std::optional<IndexProblem> write_problem(Db& db, const std::string& path) {
  // SQLite opens a file it may not write read-only, without a word; every
  // write then fails ("attempt to write a readonly database").
  if (sqlite3_db_readonly(db.get(), "main") != 1) return std::nullopt;
  std::string reason = "SQLite opened it read-only";
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    ::close(fd);
  }
  return IndexProblem{.readable = true, .reason = reason, .path = path};
}

std::optional<IndexProblem> index_problem_at(const std::string& path) {
  return opened_or_not(open_index_at_with_reason(path), path);
}

std::optional<IndexProblem> index_problem() {
  return opened_or_not(open_index_with_reason(), index_path().value_or(""));
}

std::string index_problem_sentence(const IndexProblem& problem) {
  std::string sentence = problem.readable  ? "Vorn cannot write to its index"
                         : problem.damaged ? "Vorn cannot read all of its index"
                                           : "Vorn cannot open its index";
  if (!problem.path.empty()) sentence += " at " + problem.path;
  sentence += ": " + problem.reason;
  if (!sentence.ends_with('.')) sentence += '.';
  return sentence;
}

}  // namespace vorn
