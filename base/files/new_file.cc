/*
 * Creates a file under the first free name among the base, numbered variants and a last try
 * stamped with the time, each through an exclusive create so that nothing existing is overwritten.
 * create_exclusive reports whether a name was taken, and only that moves the search on; any other
 * failure ends it.
 */
#include "base/files/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/clock.h"
#include "base/files/folders.h"

namespace vorn {
namespace {

enum class CreateResult { CREATED, TAKEN, FAILED };

CreateResult create_exclusive(const std::string& path, std::string_view contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Only EEXIST means the name is taken; any other error, such as a missing folder, ends the
  // search at once.
  if (fd < 0) return errno == EEXIST ? CreateResult::TAKEN : CreateResult::FAILED;
  size_t done = 0;
  bool ok = true;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    // The file is ours and incomplete: a half-written handover is worse than none.
    ::unlink(path.c_str());
    return CreateResult::FAILED;
  }
  return CreateResult::CREATED;
}

}  // namespace

std::optional<std::string> write_new_file(const std::string& folder, std::string_view base,
                                          std::string_view ext, std::string_view contents) {
  std::string stem = join_path(folder, std::string(base));
  std::string path = stem + std::string(ext);
  CreateResult r = create_exclusive(path, contents);
  // n runs from 2 to 999, so at most 998 numbered names are tried, each writing the whole
  // contents, before the single timestamped one.
  for (int n = 2; r == CreateResult::TAKEN && n <= 999; ++n) {
    path = stem + " (" + std::to_string(n) + ")" + std::string(ext);
    r = create_exclusive(path, contents);
  }
  if (r == CreateResult::TAKEN) {
    path = stem + " (" + std::to_string(now_ms()) + ")" + std::string(ext);
    r = create_exclusive(path, contents);
  }
  if (r != CreateResult::CREATED) return std::nullopt;
  return path;
}

}  // namespace vorn
