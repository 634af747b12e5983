// A shared store is never written where it lies, and a store whose bytes
// were damaged is never taken for a good one.
#include "base/files/shared_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/temp_home.h"

namespace vorn {
namespace {

constexpr char kKind[] = "TESTSTOR";

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i * 7 + (i >> 12));
  return s;
}

StoreWrite write_store(const std::string& path, const std::string& a, const std::string& b,
                       int64_t mark) {
  StoreSection sections[2];
  sections[0].add(std::string_view(a));
  sections[1].add(std::string_view(b.data(), b.size() / 2));
  sections[1].add(std::string_view(b.data() + b.size() / 2, b.size() - b.size() / 2));
  return write_shared_store(path, std::string_view(kKind, 8), {mark, 2, 3, 4, 5, 6}, sections);
}

std::string bytes_of(std::span<const std::byte> s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST(SharedStore, HashIsXxh64) {
  EXPECT_EQ(store_hash("", 0), 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(store_hash("a", 1), 0xD24EC4F1A98C6E5BULL);
  EXPECT_EQ(store_hash("abc", 3), 0x44BC2CF5AD770999ULL);
}

TEST(SharedStore, WrittenSectionsReadBackAndCheck) {
  testing::TempHome home;
  std::string path = home.at("store");
  // Sections spanning several pieces, an empty one, one not a page long.
  std::string a = pattern(3 * SHARED_STORE_CHUNK + 123, 'a'), b = pattern(5000, 'b');
  ASSERT_EQ(write_store(path, a, b, 1), StoreWrite::WRITTEN);
  std::shared_ptr<const SharedStore> s = open_shared_store(path, std::string_view(kKind, 8));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stamp(), (StoreStamp{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(s->sections(), 2u);
  EXPECT_EQ(bytes_of(s->section(0)), a);
  EXPECT_EQ(bytes_of(s->section(1)), b);
  EXPECT_TRUE(s->verify(s->section(1).data(), s->section(1).size()));
  EXPECT_TRUE(s->verify_all(3));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  // Another kind is not this store.
  EXPECT_FALSE(open_shared_store(path, "OTHERKND"));
}

// Bytes flipped anywhere: in the header or the pieces' sums the file does not
// open; in the body, the piece holding them fails its check (and only it).
TEST(SharedStore, FlippedBytesAreFound) {
  testing::TempHome home;
  std::string path = home.at("store");
  std::string a = pattern(2 * SHARED_STORE_CHUNK + 10, 'x'), b = pattern(100, 'y');
  ASSERT_EQ(write_store(path, a, b, 1), StoreWrite::WRITTEN);
  std::string good = testing::read_file(path);
  size_t body = 0;
  {
    std::shared_ptr<const SharedStore> s = open_shared_store(path, std::string_view(kKind, 8));
    ASSERT_TRUE(s);
    body = static_cast<size_t>(reinterpret_cast<const char*>(s->section(0).data()) -
                               static_cast<const char*>(s->map()));
  }
  struct Case {
    size_t at;
    bool opens;
  };
  for (Case c : {Case{9, false}, Case{20, false}, Case{230, false}, Case{body + 5, true},
                 Case{body + SHARED_STORE_CHUNK + 1, true}, Case{good.size() - 1, true}}) {
    std::string bad = good;
    bad[c.at] = static_cast<char>(bad[c.at] ^ 0x20);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bad.data(), bad.size());
    std::shared_ptr<const SharedStore> s = open_shared_store(path, std::string_view(kKind, 8));
    ASSERT_EQ(s != nullptr, c.opens) << c.at;
    if (!s) continue;
    EXPECT_FALSE(s->verify_all(2)) << c.at;
    const char* where = static_cast<const char*>(s->map()) + c.at;
    EXPECT_FALSE(s->verify(where, 1)) << c.at;
    // The first piece is good unless the flip is in it.
    bool in_first = c.at < body + SHARED_STORE_CHUNK;
    EXPECT_EQ(s->verify(s->section(0).data(), 10), !in_first) << c.at;
  }
  // Cut short anywhere: never opens.
  for (size_t cut : {size_t{10}, body - 1, body + 1, good.size() - 1}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(good.data(), cut);
    EXPECT_FALSE(open_shared_store(path, std::string_view(kKind, 8))) << cut;
  }
}

// Two writers meet at the lock: the one that waited before taking it must not
// write into the file the other renamed into place (a process mapping it
// would die of SIGBUS when it was truncated). The live store keeps its bytes
// through the second write, and the second writer either writes a new file
// or leaves the work to the first; no temporary file is left behind.
TEST(SharedStore, TwoWritersInterleavedAtTheLockLeaveTheLiveStoreWhole) {
  testing::TempHome home;
  std::string path = home.at("store");
  std::string a1 = pattern(SHARED_STORE_CHUNK + 77, '1'), a2 = pattern(SHARED_STORE_CHUNK + 77, '2');
  std::string b = pattern(300, 'b');
  ASSERT_EQ(write_store(path, a1, b, 1), StoreWrite::WRITTEN);

  std::mutex mu;
  std::condition_variable cv;
  bool first_waiting = false, go_on = false;
  // The first writer marks itself before it starts: its id, read from the
  // std::thread after the start, could come too late for the pause.
  static thread_local bool first_writer = false;
  set_store_write_pause([&] {
    if (!first_writer) return;
    std::unique_lock<std::mutex> lock(mu);
    first_waiting = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go_on; });
  });
  StoreWrite first_result = StoreWrite::FAILED;
  std::thread first([&] {
    first_writer = true;
    first_result = write_store(path, a2, b, 3);
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return first_waiting; })) {
      go_on = true;
      cv.notify_all();
      lock.unlock();
      first.join();
      set_store_write_pause(nullptr);
      FAIL() << "the first writer never reached the lock";
    }
  }
  // The second writer runs its whole course while the first waits.
  ASSERT_EQ(write_store(path, a1, b, 2), StoreWrite::WRITTEN);
  std::shared_ptr<const SharedStore> live = open_shared_store(path, std::string_view(kKind, 8));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->stamp()[0], 2);
  {
    std::lock_guard<std::mutex> lock(mu);
    go_on = true;
  }
  cv.notify_all();
  first.join();
  set_store_write_pause(nullptr);
  EXPECT_EQ(first_result, StoreWrite::WRITTEN);
  // The mapping taken between the two writes still reads every byte.
  EXPECT_TRUE(live->verify_all());
  EXPECT_EQ(bytes_of(live->section(0)), a1);
  std::shared_ptr<const SharedStore> now = open_shared_store(path, std::string_view(kKind, 8));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->stamp()[0], 3);
  EXPECT_TRUE(now->verify_all());
  EXPECT_EQ(bytes_of(now->section(0)), a2);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

// An index with nothing in it makes a store of empty sections (or none): it
// is written, opens, and every way of reading it gives its empty sections,
// the last of which lies at the very end of the file, past every piece.
TEST(SharedStore, EmptySectionsAreWrittenAndReadBack) {
  testing::TempHome home;
  const std::string some = pattern(5000, 's');
  struct Case {
    const char* what;
    std::vector<std::string> sections;
  } cases[] = {
      {"no sections", {}},
      {"one empty section", {""}},
      {"only empty sections", {"", "", ""}},
      {"an empty section after another", {some, ""}},
      {"an empty section between two", {some, "", some}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = home.at("store");
    std::vector<StoreSection> parts(c.sections.size());
    for (size_t i = 0; i < c.sections.size(); i++) parts[i].add(std::string_view(c.sections[i]));
    ASSERT_EQ(write_shared_store(path, std::string_view(kKind, 8), {1, 2, 3, 4, 5, 6}, parts),
              StoreWrite::WRITTEN);
    std::shared_ptr<const SharedStore> s = open_shared_store(path, std::string_view(kKind, 8));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->sections(), c.sections.size());
    EXPECT_TRUE(s->verify_all());
    for (size_t i = 0; i < c.sections.size(); i++) {
      std::span<const std::byte> at = s->section(i);
      EXPECT_EQ(bytes_of(at), c.sections[i]) << i;
      std::string out(at.size(), '\0');
      EXPECT_TRUE(s->read(at.data(), at.size(), out.data())) << i;
      std::vector<std::byte> room(SharedStore::read_room(at.size()));
      const std::byte* got = s->read_checked(at.data(), at.size(), room.data(), room.size());
      ASSERT_TRUE(got) << i;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), at.size()), c.sections[i]) << i;
    }
    EXPECT_TRUE(s->intact());
  }
}

// While one writer holds the lock, another gives up at once and touches
// nothing.
TEST(SharedStore, ASecondWriterAtTheSameTimeIsBusy) {
  testing::TempHome home;
  std::string path = home.at("store");
  std::string a = pattern(1000, 'a'), b = pattern(10, 'b');
  int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(write_store(path, a, b, 1), StoreWrite::BUSY);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  flock(fd, LOCK_UN);
  ::close(fd);
  EXPECT_EQ(write_store(path, a, b, 1), StoreWrite::WRITTEN);
}

}  // namespace
}  // namespace vorn
