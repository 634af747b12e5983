// Zip archives made in tests (with libarchive's writer), including the kinds
// an unpacker must refuse: names with "..", absolute names, links, devices.
#pragma once

#include <string>
#include <vector>

namespace vorn::testing {

struct ZipEntry {
  // kDevice: a character device, as an archive made elsewhere can claim.
  enum class Kind { kFile, kFolder, kSymlink, kDevice };
  std::string name;
  std::string data;  // a file's contents; a link's target
  Kind kind = Kind::kFile;
};

// The archive's bytes (entries deflated).
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace vorn::testing
