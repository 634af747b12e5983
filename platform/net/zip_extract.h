// Unpacking a zip archive from outside (the browser extension) with
// libarchive (opened at the first call; unpacking fails with a message where
// it cannot be loaded), refusing anything that could write outside the destination or
// fill the disk: entries must be plain files or folders under relative names
// without "..", and links, devices, pipes and duplicate names are refused, as
// are archives with more entries or more unpacked bytes than the limits
// (counted as the bytes come out; an entry's declared size must also fit in
// what is left, and each file counts with the size it ends up with). Every
// folder counts as an entry, those an entry's name makes on its way
// included, and names are bounded in length and depth: one 120 KB entry
// naming 30,000 nested folders would otherwise leave a tree that ordinary
// tools cannot remove. All of it is checked before the entry is written.
// Files get mode 0644 and folders 0755 whatever the archive says.
// Thread-safe: never changes the working directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace vorn::platform {

struct ZipLimits {
  size_t max_entries = 1000;  // files and folders, the folders names imply included
  uint64_t max_total_bytes = 64ull << 20;
  size_t max_depth = 16;         // components of a name
  size_t max_name_bytes = 1024;  // so that a path under any folder stays well within PATH_MAX
};

// Unpacks `archive` into `dest`, an existing empty folder. On failure the
// folder may hold part of the archive: the caller removes it. The error text
// says why, for the person, as the end of a sentence ("it holds more than
// 1000 entries", "an entry escapes its folder ("../x.js")"); an entry's name
// in it is put on one line and cut short.
std::expected<void, std::string> extract_zip(const std::string& archive, const std::string& dest,
                                             const ZipLimits& limits = {});

}  // namespace vorn::platform
