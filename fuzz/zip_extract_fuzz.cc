// Unpacking a zip archive from outside (platform/net/zip_extract.h), any
// bytes as the archive: whether it unpacks or not, nothing is made outside
// the destination, and what is inside stays within the limits: plain files
// and folders only, no more of them (folders included) than allowed, none
// nested deeper than allowed, and no more bytes in all, counting each file's
// size as the file system reports it. A refusal's reason is one short line.
#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "base/text/utf8.h"
#include "fuzz/fuzz_support.h"
#include "platform/net/zip_extract.h"

namespace {

constexpr size_t kEntries = 20;
constexpr size_t kDepth = 4;
constexpr uint64_t kBytes = 256 * 1024;

struct Tally {
  size_t entries = 0;
  size_t files = 0;
  uint64_t bytes = 0;
  size_t depth = 0;  // components of the deepest name
};

void walk(const std::string& folder, Tally& tally, size_t depth = 0) {
  DIR* dir = opendir(folder.c_str());
  FUZZ_CHECK(dir, "an unpacked folder that cannot be listed");
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st {};
    FUZZ_CHECK(lstat(path.c_str(), &st) == 0, "an unpacked entry that cannot be looked at");
    tally.entries++;
    if (depth + 1 > tally.depth) tally.depth = depth + 1;
    if (S_ISDIR(st.st_mode)) {
      walk(path, tally, depth + 1);
    } else {
      FUZZ_CHECK(S_ISREG(st.st_mode), "an unpacked entry that is neither a file nor a folder");
      tally.files++;
      tally.bytes += static_cast<uint64_t>(st.st_size);
    }
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  static const std::string root = fuzz::fresh_folder("unpack");
  const std::string work = fuzz::fresh_folder("unpack/work");
  const std::string archive = root + "/extension.zip";
  fuzz::write_file(archive, fuzz::as_text(data, size));
  const std::string dest = work + "/dest";
  FUZZ_CHECK(::mkdir(dest.c_str(), 0700) == 0, "cannot make the destination");

  platform::ZipLimits limits;
  limits.max_entries = kEntries;
  limits.max_total_bytes = kBytes;
  limits.max_depth = kDepth;
  auto unpacked = platform::extract_zip(archive, dest, limits);

  // Nothing beside the destination, whatever happened.
  Tally outside;
  walk(work, outside);
  Tally inside;
  walk(dest, inside);
  FUZZ_CHECK(outside.entries == inside.entries + 1, "something was made outside the destination");
  FUZZ_CHECK(inside.entries <= kEntries, "more files and folders than the limit allows");
  FUZZ_CHECK(inside.depth <= kDepth, "folders nested deeper than the limit allows");
  FUZZ_CHECK(inside.bytes <= kBytes, "more bytes unpacked than the limit allows");
  if (unpacked) FUZZ_CHECK(inside.entries >= 1, "an archive unpacked into nothing");
  // The reason for a refusal is said to the person: one short line of text.
  if (!unpacked)
    FUZZ_CHECK(!unpacked.error().empty() && unpacked.error().size() <= 512 &&
                   unpacked.error().find_first_of("\n\r") == std::string::npos &&
                   is_valid_utf8(unpacked.error()),
               "a refusal's reason that is not one short line of text");
  return 0;
}
