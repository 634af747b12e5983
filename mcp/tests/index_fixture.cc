#include "mcp/tests/index_fixture.h"

#include <gtest/gtest.h>

#include "index/turn_writing.h"

namespace vorn::testing {

IndexFixture::IndexFixture() {
  std::optional<Db> opened = open_index();
  EXPECT_TRUE(opened);
  if (opened) db = std::move(*opened);
}

void IndexFixture::add(Session s, const std::vector<Turn>& turns) {
  s.turns = static_cast<uint32_t>(turns.size());
  ASSERT_TRUE(put_session(db, s));
  ASSERT_TRUE(put_messages(db, s.session_id, turns, "fixture"));
}

void IndexFixture::add_thread(const std::string& id, const std::string& title,
                              const std::vector<std::pair<std::string, std::string>>& members) {
  Stmt t = db.prepare("INSERT INTO threads (thread_id, started_at, title, project) VALUES (?1, 1, ?2, '')");
  t.bind(1, id).bind(2, title);
  ASSERT_TRUE(t.run());
  for (const auto& [session, source] : members) {
    Stmt m = db.prepare(
        "INSERT INTO thread_members (thread_id, session_id, source, joined_at) VALUES (?1, ?2, ?3, ?4)");
    m.bind(1, id).bind(2, session).bind(3, source).bind(4, next_join++);
    ASSERT_TRUE(m.run());
  }
}

}  // namespace vorn::testing
