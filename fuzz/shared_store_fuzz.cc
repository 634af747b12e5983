// A shared store (base/files/shared_store.h) and the record of its checked
// pieces (base/files/checked_pieces.h), changed by another program: the
// input gives the sections written, which of them a first reader checks,
// and what is then done to the store file and to the record, before a second
// reader maps the store and after. Whatever was done, no reader vouches for
// a byte it was not written with: every read that succeeds (read,
// read_checked, verify then the mapping) gives the bytes written. A store
// nobody changed reads back whole in every reader, however its record was
// damaged.
//
// Each change is made a tick of the file system's clock after the mapping it
// follows: a change within the tick of the open leaves the file's times as
// they were (no stat can tell it), which a real program, whose change comes
// long after the store was written, never does.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

#include "base/files/checked_pieces.h"
#include "base/files/shared_store.h"
#include "fuzz/fuzz_support.h"

namespace {

using vorn::SharedStore;

constexpr char kKind[] = "FUZZSTOR";
constexpr size_t kMostSectionBytes = 5 * vorn::SHARED_STORE_CHUNK + 300;

// The store's guard answers a read that meets the file cut; the address
// sanitizer must leave that fault to it.
extern "C" const char* __asan_default_options() { return "handle_sigbus=0"; }

enum class Target { STORE, RECORD };
enum class Act { WRITE, TRUNCATE, TIMES_BACK };

struct Change {
  Target target;
  Act act;
  size_t at;
  std::string bytes;
};

std::vector<Change> changes_of(FuzzedDataProvider& in, size_t store_bytes) {
  std::vector<Change> out(in.ConsumeIntegralInRange<size_t>(0, 3));
  for (Change& c : out) {
    c.target = in.ConsumeBool() ? Target::STORE : Target::RECORD;
    c.act = static_cast<Act>(in.ConsumeIntegralInRange<int>(0, 2));
    c.at = in.ConsumeIntegralInRange<size_t>(0, store_bytes + 64);
    if (c.act == Act::WRITE) {
      // A few bytes as given, or a run of one byte over pages.
      if (in.ConsumeBool()) {
        c.bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(1, 16));
      } else {
        c.bytes.assign(in.ConsumeIntegralInRange<size_t>(1, 3 * vorn::SHARED_STORE_CHUNK),
                       static_cast<char>(in.ConsumeIntegral<uint8_t>()));
      }
    }
  }
  return out;
}

bool stored_anything(const std::vector<Change>& changes) {
  for (const Change& c : changes)
    if (c.target == Target::STORE) return true;
  return false;
}

// Until the file system's clock has passed the file's status-change time,
// so that what is done next shows in the file's times.
void after_a_tick(const std::string& path) {
  struct stat st {};
  FUZZ_CHECK(stat(path.c_str(), &st) == 0, "the store is gone");
  for (;;) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec ||
        (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
      return;
    timespec nap{0, 200 * 1000};
    nanosleep(&nap, nullptr);
  }
}

// What another program does, with the system's own calls: the store's times
// as written are what TIMES_BACK puts back.
void apply(const std::vector<Change>& changes, const std::string& store,
           const std::array<timespec, 2>& written) {
  for (const Change& c : changes) {
    std::string path = c.target == Target::STORE ? store : vorn::checked_pieces_path(store);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    switch (c.act) {
      case Act::WRITE:
        (void)!::pwrite(fd, c.bytes.data(), c.bytes.size(), static_cast<off_t>(c.at));
        break;
      case Act::TRUNCATE:
        (void)!::ftruncate(fd, static_cast<off_t>(c.at));
        break;
      case Act::TIMES_BACK:
        if (c.target == Target::STORE) futimens(fd, written.data());
        break;
    }
    ::close(fd);
  }
}

// Every way a reader hands out bytes: what it gives is what was written.
// `whole`: nothing changed the store, so every read succeeds.
void check_reader(const SharedStore& s, const std::vector<std::string>& sections, bool whole,
                  const char* which) {
  FUZZ_CHECK(s.sections() == sections.size(), "a store with another count of sections");
  for (size_t i = 0; i < sections.size(); i++) {
    std::span<const std::byte> at = s.section(i);
    const std::string& want = sections[i];
    FUZZ_CHECK(at.size() == want.size(), "a section of another size");
    std::string got(want.size(), '\0');
    bool read = s.read(at.data(), at.size(), got.data());
    FUZZ_CHECK(!read || got == want, which);
    FUZZ_CHECK(read || !whole, "a store nobody changed did not read back");
    std::vector<std::byte> room(SharedStore::read_room(at.size()));
    const std::byte* checked = s.read_checked(at.data(), at.size(), room.data(), room.size());
    FUZZ_CHECK(!checked || std::string(reinterpret_cast<const char*>(checked), at.size()) == want,
               which);
    FUZZ_CHECK(checked || !whole, "a store nobody changed did not read back");
    if (s.verify(at.data(), at.size())) {
      std::string mapped(want.size(), '\0');
      auto copy = [&] {
        for (size_t k = 0; k < at.size(); k++) mapped[k] = static_cast<char>(at[k]);
      };
      if (s.guarded(copy) && s.intact()) FUZZ_CHECK(mapped == want, which);
    } else {
      FUZZ_CHECK(!whole, "a store nobody changed failed its check");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  FuzzedDataProvider in(data, size);
  std::vector<std::string> sections(in.ConsumeIntegralInRange<size_t>(0, 4));
  for (std::string& s : sections) {
    size_t n = in.ConsumeIntegralInRange<size_t>(0, kMostSectionBytes);
    if (in.ConsumeBool()) {
      s = in.ConsumeBytesAsString(n);
    } else {
      uint8_t seed = in.ConsumeIntegral<uint8_t>();
      s.resize(n);
      for (size_t k = 0; k < n; k++) s[k] = static_cast<char>(seed + k * 7 + (k >> 12));
    }
  }
  std::vector<bool> first_checks;
  for (size_t i = 0; i < sections.size(); i++) first_checks.push_back(in.ConsumeBool());

  std::string store = fuzz::fresh_folder("store") + "/store";
  std::vector<StoreSection> parts(sections.size());
  for (size_t i = 0; i < sections.size(); i++) parts[i].add(std::string_view(sections[i]));
  FUZZ_CHECK(write_shared_store(store, std::string_view(kKind, 8), {1, 2, 3, 4, 5, 6}, parts) ==
                 StoreWrite::WRITTEN,
             "a store could not be written");
  struct stat st {};
  FUZZ_CHECK(stat(store.c_str(), &st) == 0, "the store written is not there");
  const std::array<timespec, 2> written = {st.st_atim, st.st_mtim};
  const size_t bytes = static_cast<size_t>(st.st_size);

  // The first reader checks some sections (and so notes their pieces in the
  // record), then the store is changed under it.
  std::shared_ptr<const SharedStore> first = open_shared_store(store, std::string_view(kKind, 8));
  FUZZ_CHECK(first, "a store just written does not open");
  for (size_t i = 0; i < sections.size(); i++)
    if (first_checks[i]) first->verify(first->section(i).data(), first->section(i).size());
  std::vector<Change> before = changes_of(in, bytes);
  std::vector<Change> after = changes_of(in, bytes);
  if (stored_anything(before)) after_a_tick(store);
  apply(before, store, written);

  // The second maps what is there now, checks everything it can, and then
  // the store is changed again.
  std::shared_ptr<const SharedStore> second = open_shared_store(store, std::string_view(kKind, 8));
  if (second) second->verify_all(2);
  if (stored_anything(after)) after_a_tick(store);
  apply(after, store, written);
  std::shared_ptr<const SharedStore> third = open_shared_store(store, std::string_view(kKind, 8));

  bool whole = !stored_anything(before) && !stored_anything(after);
  check_reader(*first, sections, whole, "the first reader vouched for bytes it was not written with");
  if (second)
    check_reader(*second, sections, whole,
                 "a reader that mapped the store changed vouched for other bytes");
  FUZZ_CHECK(second || !whole, "a store nobody changed did not open");
  if (third)
    check_reader(*third, sections, whole, "a reader that mapped it last vouched for other bytes");
  FUZZ_CHECK(third || !whole, "a store nobody changed did not open");
  return 0;
}
