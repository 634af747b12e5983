// Other programs do not write a store through a temporary file: a copy over
// it, a backup put back or a truncation changes the file every process maps.
// Here another process (the system's own tools, as a person or a backup job
// runs them) does that under a mapping: reading the mapping never ends the
// process, a changed file is told from an intact one, and opening the path
// afterwards never waits and never takes what is not a whole store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/files/shared_store.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

constexpr char kKind[] = "TESTSTOR";

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i * 13 + (i >> 11));
  return s;
}

StoreWrite write_store(const std::string& path, char seed) {
  std::string a = pattern(9 * SHARED_STORE_CHUNK + 321, seed), b = pattern(40000, seed + 1);
  StoreSection sections[2];
  sections[0].add(std::string_view(a));
  sections[1].add(std::string_view(b));
  return write_shared_store(path, std::string_view(kKind, 8), {1, 2, 3, 4, 5, 6}, sections);
}

std::shared_ptr<const SharedStore> open_store(const std::string& path) {
  return open_shared_store(path, std::string_view(kKind, 8));
}

// Runs one of the system's tools on the store, as another program would.
void run_tool(const std::vector<std::string>& argv) {
  testing::ProgramResult r = testing::run_program(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// Every byte of every section read through the mapping, under the guard:
// false when a read met the file cut.
bool read_everything(const SharedStore& s, uint64_t& sum) {
  sum = 0;
  auto read = [&] {
    for (size_t i = 0; i < s.sections(); i++) {
      std::span<const std::byte> bytes = s.section(i);
      for (std::byte b : bytes) sum = sum * 31 + static_cast<uint8_t>(b);
    }
  };
  return s.guarded(read);
}

struct Cut {
  const char* name;
  // The tools run on the store's path (`%` stands for it, `@` for another
  // store of the same size, `^` for a spare file that keeps the store's
  // times).
  std::vector<std::vector<std::string>> tools;
  bool faults;  // reading all of the old mapping meets the cut
  bool another_whole_store = false;  // the path then holds the other store
};

std::vector<std::string> with_paths(std::vector<std::string> argv, const std::string& path,
                                    const std::string& other, const std::string& times) {
  for (std::string& a : argv) {
    if (a == "%") a = path;
    if (a == "@") a = other;
    if (a == "^") a = times;
    if (a.starts_with("of=%")) a = "of=" + path;
  }
  return argv;
}

// A store cut, rewritten or extended in place by another process while
// mapped here: the reads under the guard stop instead of ending the process
// with SIGBUS, the store is no longer taken as intact (and never read
// again), and a new open of the path refuses what is not a whole store.
TEST(SharedStoreCut, AnotherProgramChangingTheFileUnderTheMappingIsToldAndNeverFatal) {
  const std::vector<Cut> cuts = {
      {"truncated to nothing", {{"/usr/bin/truncate", "-s", "0", "%"}}, true},
      {"truncated within the body", {{"/usr/bin/truncate", "-s", "20000", "%"}}, true},
      {"copied over (same size)", {{"/usr/bin/cp", "@", "%"}}, false, true},
      {"extended", {{"/usr/bin/truncate", "-s", "+1M", "%"}}, false},
      {"bytes written in place",
       {{"/usr/bin/dd", "if=/dev/zero", "of=%", "bs=1", "count=64", "seek=9000", "conv=notrunc",
         "status=none"}},
       false},
      // The size and the modification time as they were: only the file's
      // status-change time tells.
      {"bytes written in place, its time put back",
       {{"/usr/bin/touch", "-r", "%", "^"},
        {"/usr/bin/dd", "if=/dev/zero", "of=%", "bs=1", "count=64", "seek=9000", "conv=notrunc",
         "status=none"},
        {"/usr/bin/touch", "-r", "^", "%"}},
       false},
      {"copied over (same size), its time put back",
       {{"/usr/bin/touch", "-r", "%", "^"},
        {"/usr/bin/cp", "@", "%"},
        {"/usr/bin/touch", "-r", "^", "%"}},
       false,
       true},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    testing::TempHome home;
    std::string path = home.at("store"), other = home.at("other");
    ASSERT_EQ(write_store(path, 'a'), StoreWrite::WRITTEN);
    ASSERT_EQ(write_store(other, 'z'), StoreWrite::WRITTEN);
    std::shared_ptr<const SharedStore> s = open_store(path);
    ASSERT_TRUE(s);
    uint64_t before = 0;
    ASSERT_TRUE(read_everything(*s, before));
    ASSERT_TRUE(s->verify_all());
    ASSERT_TRUE(s->intact());
    // The file's time must move for a change to show: the tools run at
    // least a tick of the file system's clock after it was written.
    struct stat written {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    for (;;) {
      std::string probe = home.at("probe");
      std::ofstream(probe) << "x";
      struct stat now {};
      ASSERT_EQ(stat(probe.c_str(), &now), 0);
      if (now.st_mtim.tv_sec != written.st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != written.st_mtim.tv_nsec)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    for (const std::vector<std::string>& tool : cut.tools)
      run_tool(with_paths(tool, path, other, home.at("times")));

    uint64_t after = 0;
    EXPECT_EQ(read_everything(*s, after), !cut.faults);
    EXPECT_FALSE(s->intact());
    EXPECT_TRUE(s->broken());
    // Never read again, however its pieces would check.
    EXPECT_FALSE(s->verify(s->section(0).data(), 1));
    EXPECT_FALSE(read_everything(*s, after));
    char first = 0;
    EXPECT_FALSE(s->read(s->section(0).data(), 1, &first));
    // What lies at the path now is no whole store of its own (a copy of
    // another whole store is, and opens as that one).
    std::shared_ptr<const SharedStore> again = open_store(path);
    if (cut.another_whole_store) {
      ASSERT_TRUE(again);
      EXPECT_TRUE(again->verify_all());
    } else if (again) {
      EXPECT_FALSE(again->verify_all());
    }
  }
}

// Taken away or made unreadable by another program, the mapped file reads on
// as it was (no read faults), though it is no longer vouched for: its status
// changed, which cannot be told from a change of its bytes. A FIFO put in its
// place is never opened for reading (which would wait for a writer) and
// neither is anything else that is not a regular file.
TEST(SharedStoreCut, ReplacedByAFifoOrMadeUnreadableTheMappingReadsOnAndTheOpenNeverWaits) {
  testing::TempHome home;
  std::string path = home.at("store");
  ASSERT_EQ(write_store(path, 'a'), StoreWrite::WRITTEN);
  std::shared_ptr<const SharedStore> s = open_store(path);
  ASSERT_TRUE(s);
  uint64_t before = 0;
  ASSERT_TRUE(read_everything(*s, before));

  run_tool({"/usr/bin/chmod", "000", path});
  uint64_t after = 0;
  EXPECT_TRUE(read_everything(*s, after));
  EXPECT_EQ(after, before);
  if (geteuid() != 0) {
    EXPECT_FALSE(open_store(path));  // (root reads it anyway)
  }

  run_tool({"/usr/bin/rm", "-f", path});
  run_tool({"/usr/bin/mkfifo", path});
  EXPECT_TRUE(read_everything(*s, after));
  EXPECT_EQ(after, before);
  // The open runs on a thread of its own: should it wait on the FIFO, the
  // test says so (and then opens the FIFO's other end to let it go).
  auto opened = std::async(std::launch::async, [&] { return open_store(path) != nullptr; });
  if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "opening a FIFO at the store's path waits for a writer";
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    opened.wait();
    if (fd >= 0) ::close(fd);
  } else {
    EXPECT_FALSE(opened.get());
  }
  // A writer replaces the FIFO with a store.
  ASSERT_EQ(write_store(path, 'b'), StoreWrite::WRITTEN);
  std::shared_ptr<const SharedStore> remade = open_store(path);
  ASSERT_TRUE(remade);
  EXPECT_TRUE(remade->verify_all());

  std::filesystem::create_directory(home.at("folder"));
  EXPECT_FALSE(open_store(home.at("folder")));
}

// The guard catches only reads of its own store's mapping on its own thread:
// any other SIGBUS ends the process as it did before.
TEST(SharedStoreCutDeathTest, AFaultOutsideAGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempHome home;
  std::string path = home.at("store"), loose = home.at("loose");
  ASSERT_EQ(write_store(path, 'a'), StoreWrite::WRITTEN);
  std::ofstream(loose, std::ios::binary) << std::string(3 * 4096, 'x');
  auto read_cut_mapping = [&](bool inside_a_guard) {
    std::shared_ptr<const SharedStore> s = open_store(path);
    if (!s) _exit(3);
    // Another mapping, cut: not the store's.
    int fd = ::open(loose.c_str(), O_RDONLY | O_CLOEXEC);
    void* m = mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED || truncate(loose.c_str(), 0) != 0) _exit(4);
    volatile const char* p = static_cast<const char*>(m) + 2 * 4096;
    if (inside_a_guard) {
      auto read = [&] { (void)*p; };
      s->guarded(read);
    } else {
      (void)*p;
    }
    _exit(0);
  };
  EXPECT_EXIT(read_cut_mapping(false), ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(read_cut_mapping(true), ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace vorn
