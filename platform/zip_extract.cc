/*
 * Unpacks a zip archive into an existing folder with libarchive, one entry at a time, and refuses
 * anything but plain files and folders under safe relative names. Before the disk writer sees an
 * entry, its name is checked, its permissions are reset and its path is rewritten under the
 * folder's resolved real path. File data is copied block by block while an entry count and a
 * running byte total are held to the caller's limits. Any refusal stops at once and leaves the
 * entries written so far on disk.
 */
#include "platform/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <memory>
#include <string_view>

namespace vorn::platform {
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::string archive_error(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown error";
}

// A relative name made of ordinary components: no leading "/", no "." or ".."
// component, no empty component but a final one (a folder's trailing "/").
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Example: "a/b/" passes because the last slash moves start to the end of the name, while
    // "a//b", "./a" and "a/../b" fail.
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> extract_zip(const std::string& archive_path,
                                             const std::string& dest, const ZipLimits& limits) {
  // The destination's own path is resolved once, so the link check below
  // only has the archive's names to judge.
  std::unique_ptr<char, decltype(&free)> real(realpath(dest.c_str(), nullptr), free);
  if (!real) return std::unexpected("no folder at " + dest);
  std::string root = real.get();

  Reader in(archive_read_new(), archive_read_free);
  Writer out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return std::unexpected(std::string("out of memory"));
  archive_read_support_format_zip(in.get());
  // Besides the name check, the disk writer itself refuses ".." paths and writing through
  // symlinks, and will not replace an existing file.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected("not a zip archive: " + archive_error(in.get()));

  size_t entries = 0;
  uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected("unreadable archive: " + archive_error(in.get()));
    // The entry is counted before it is written, so with a limit of 100 the 101st header fails and
    // nothing of it reaches disk.
    if (++entries > limits.max_entries)
      return std::unexpected("more than " + std::to_string(limits.max_entries) + " entries");
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    if (!safe_name(name)) return std::unexpected("refused entry name \"" + name + "\"");
    mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR))
      return std::unexpected("refused entry \"" + name + "\": not a plain file or folder");
    // The archive's stored mode bits are replaced: folders get 0755 and files 0644.
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    // The writer creates the absolute name under the resolved root, not the archive's relative
    // name.
    archive_entry_set_pathname(entry, (root + "/" + name).c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected("cannot write \"" + name + "\": " + archive_error(out.get()));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK)
          return std::unexpected("unreadable entry \"" + name + "\": " + archive_error(in.get()));
        // The total counts unpacked bytes across all entries and is checked before each block is
        // written, so the block that would pass the limit is never written.
        total += size;
        if (total > limits.max_total_bytes)
          return std::unexpected("unpacks to more than " + std::to_string(limits.max_total_bytes) +
                                 " bytes");
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          return std::unexpected("cannot write \"" + name + "\": " + archive_error(out.get()));
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected("cannot finish \"" + name + "\": " + archive_error(out.get()));
  }
  // An archive with no entries is an error even though nothing was written.
  if (entries == 0) return std::unexpected(std::string("the archive is empty"));
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected("cannot finish unpacking: " + archive_error(out.get()));
  return {};
}

}  // namespace vorn::platform
