#include "commands/account/extension_download.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/files/folders.h"
#include "base/files/whole_file.h"
#include "platform/net/zip_extract.h"

namespace vorn::commands {
namespace {

constexpr std::string_view kFolderName = "vorn-extension";
constexpr std::string_view kArchiveName = "vorn-extension.zip";
constexpr int kDownloadSecs = 30;
// The extension is a few hundred kilobytes; this leaves room and no more.
constexpr size_t kMaxArchiveBytes = 32u << 20;

const char* kNoOrigin = "No web address is configured for this build.";
const char* kNoHome = "No home directory.";
const char* kNoConnection = "Could not download the extension. Check your connection.";
// Followed by the unpacker's reason, or a full stop.
const char* kBadArchive = "Downloaded it, but could not unzip it";

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // never follows a link inside
}

// Puts the freshly unpacked folder at `target`: swapped with what is there in
// one step where the file system can, else the old one moved aside first.
// What was at `target` (folder, file or link) ends up at the returned path,
// for the caller to remove; none when nothing was there. Errors leave the
// target as it was.
std::expected<std::optional<std::string>, int> put_in_place(const std::string& fresh,
                                                            const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(errno);
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return std::nullopt;
    return std::unexpected(errno);
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
    return fresh;  // the old one now sits where the fresh one was
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  // No exchange on this file system: move the old one into a folder of our
  // own first (whatever it is: folder, file or link).
  std::string aside = target.substr(0, target.rfind('/') + 1) + ".vorn-extension-old-XXXXXX";
  if (!::mkdtemp(aside.data())) return std::unexpected(errno);
  std::string old_copy = aside + "/old";
  if (::rename(target.c_str(), old_copy.c_str()) != 0) {
    int err = errno;
    ::rmdir(aside.c_str());
    return std::unexpected(err);
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    ::rename(old_copy.c_str(), target.c_str());
    ::rmdir(aside.c_str());
    return std::unexpected(err);
  }
  return aside;
}

}  // namespace

std::expected<std::string, std::string> download_extension(const CommandContext& context) {
  std::optional<std::string> origin = web_origin(context.backend);
  if (!origin) return std::unexpected(kNoOrigin);
  if (!context.paths.home || !context.paths.downloads) return std::unexpected(kNoHome);
  const std::string& downloads = *context.paths.downloads;
  std::string target = join_path(downloads, std::string(kFolderName));

  platform::HttpRequest request;
  request.method = "GET";
  request.url = *origin + "/vorn-extension.zip";
  request.max_time_secs = kDownloadSecs;
  request.max_response_bytes = kMaxArchiveBytes;
  request.follow_redirects = true;
  std::expected<platform::HttpResponse, std::string> got = context.http->send(request);
  if (!got || got->status < 200 || got->status > 299) return std::unexpected(kNoConnection);

  // A fresh home may have no Downloads folder yet.
  if (!make_dirs(downloads, 0755))
    return std::unexpected(std::string("Could not download it: ") + std::strerror(errno));
  // One archive, whatever the number of tries: each download takes the place
  // of the one before (left there by a bad archive), whole or not at all.
  std::string archive = join_path(downloads, std::string(kArchiveName));
  errno = 0;
  ReplaceOptions whole;
  whole.new_file_mode = 0644;
  if (replace_file(archive, got->body, whole) != ReplaceOutcome::kReplaced)
    return std::unexpected(std::string("Could not download it: ") +
                           std::strerror(errno ? errno : EIO));

  std::string pattern = join_path(downloads, ".vorn-extension-XXXXXX");
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(std::string("Could not unzip it: ") + std::strerror(errno));
  const std::string fresh = pattern;
  if (std::expected<void, std::string> unpacked = platform::extract_zip(archive, fresh);
      !unpacked) {
    remove_tree(fresh);
    return std::unexpected(std::string(kBadArchive) + ": " + unpacked.error() + ".");
  }
  ::chmod(fresh.c_str(), 0755);  // mkdtemp made it private
  std::expected<std::optional<std::string>, int> placed = put_in_place(fresh, target);
  if (!placed) {
    remove_tree(fresh);
    return std::unexpected(std::string(kBadArchive) + ": the folder could not be put in place (" +
                           std::strerror(placed.error()) + ").");
  }
  if (*placed) remove_tree(**placed);
  ::unlink(archive.c_str());

  std::unique_ptr<char, decltype(&free)> real(::realpath(target.c_str(), nullptr), free);
  context.revealer->reveal(real ? std::string(real.get()) : target);
  return target;
}

}  // namespace vorn::commands
