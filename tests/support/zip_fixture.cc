/*
 * Writes the given entries as a zip into an 8 MiB memory buffer with libarchive, one header per
 * entry and data only for non-empty files. It then patches the central-directory records of device
 * entries so their Unix mode says character device.
 */
#include "tests/support/zip_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <vector>

namespace vorn::testing {

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::vector<char> buffer(8 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const ZipEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // A fixed time rather than the current one, so the timestamp is the same on every run.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case ZipEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case ZipEntry::Kind::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ZipEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case ZipEntry::Kind::kDevice:  // written as a file, its mode patched below
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, 0);
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == ZipEntry::Kind::kFile && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  std::string zip(buffer.data(), used);
  // The writer makes no device entries: set the Unix mode in the central
  // directory (the high half of the external attributes) by hand.
  for (const ZipEntry& e : entries) {
    if (e.kind != ZipEntry::Kind::kDevice) continue;
    // Visits each central-directory record (signature PK\x01\x02), where the name length sits at
    // offset 28 and the name at 46. A record whose name equals the entry's gets the high half of
    // its external attributes, offsets 40 and 41, set to S_IFCHR|0644; every record with that name
    // is patched.
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
      size_t name_len =
          static_cast<unsigned char>(zip[at + 28]) | static_cast<unsigned char>(zip[at + 29]) << 8;
      if (zip.compare(at + 46, name_len, e.name) != 0) continue;
      unsigned mode = S_IFCHR | 0644;
      zip[at + 40] = static_cast<char>(mode & 0xff);
      zip[at + 41] = static_cast<char>(mode >> 8);
    }
  }
  return zip;
}

}  // namespace vorn::testing
