#include "index/index_problem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>

#include "index/index_db.h"

namespace vorn {

namespace {

std::optional<IndexProblem> opened_or_not(std::expected<Db, std::string> db,
                                          const std::string& path) {
  if (!db) return IndexProblem{.readable = false, .reason = db.error(), .path = path};
  return write_problem(*db, path);
}

}  // namespace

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
  std::string sentence =
      problem.readable ? "Vorn cannot write to its index" : "Vorn cannot open its index";
  if (!problem.path.empty()) sentence += " at " + problem.path;
  sentence += ": " + problem.reason;
  if (!sentence.ends_with('.')) sentence += '.';
  return sentence;
}

}  // namespace vorn
