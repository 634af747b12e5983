#include "tests/support/damaged_file.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>

#include "tests/support/run_program.h"

namespace vorn::testing {

namespace {

// A read-only connection, closed on scope exit.
struct Reader {
  sqlite3* db = nullptr;
  explicit Reader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
    }
  }
  ~Reader() { sqlite3_close(db); }
  // The integers of one column of a statement with one text parameter.
  std::optional<std::vector<int64_t>> column(const char* sql, const std::string& text) {
    if (!db) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<int64_t> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
  }
};

int64_t page_size(const std::string& path) {
  Reader r(path);
  std::optional<std::vector<int64_t>> size = r.column("PRAGMA page_size", "");
  return size && size->size() == 1 ? (*size)[0] : 0;
}

}  // namespace

std::optional<std::vector<int64_t>> root_pages(const std::string& path,
                                               const std::vector<std::string>& names) {
  Reader r(path);
  std::vector<int64_t> pages;
  for (const std::string& name : names) {
    std::optional<std::vector<int64_t>> root =
        r.column("SELECT rootpage FROM sqlite_schema WHERE name = ?1", name);
    if (!root || root->size() != 1) return std::nullopt;
    pages.push_back((*root)[0]);
  }
  return pages;
}

std::optional<std::vector<int64_t>> leaf_pages(const std::string& path, const std::string& table) {
  Reader r(path);
  return r.column("SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY path",
                  table);
}

bool overwrite_page(const std::string& path, int64_t page) {
  int64_t size = page_size(path);
  if (size <= 0 || page < 1) return false;
  std::string noise_path = path + ".noise";
  {
    std::string noise(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>((i * 131 + 7) ^ 0xa5);
    std::ofstream(noise_path, std::ios::binary) << noise;
  }
  ProgramResult r = run_program({"/bin/dd", "if=" + noise_path, "of=" + path, "bs=" + std::to_string(size),
                                 "seek=" + std::to_string(page - 1), "count=1", "conv=notrunc,fsync",
                                 "status=none"});
  std::remove(noise_path.c_str());
  return r.status == 0;
}

}  // namespace vorn::testing
