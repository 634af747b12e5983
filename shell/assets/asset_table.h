// The application's pages and their files, carried in the program (the
// asset table is generated at build time from the bundled front end) and
// served to its own windows. Pure, thread-safe once made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/main-HASH.js", …
  std::string_view bytes;
};

class AssetTable {
 public:
  explicit AssetTable(std::vector<Asset> assets);

  // Exact key first; a route of the single-page application that is no key
  // ("/", "/home", "/pill", "/welcome", "/intro", "/backdrop",
  // "/desktop-signin") is answered
  // with "/index.html", whose script renders the route. Null otherwise.
  const Asset* lookup(std::string_view path) const;
  const std::vector<Asset>& assets() const { return assets_; }

 private:
  const Asset* exact(std::string_view path) const;
  std::vector<Asset> assets_;
};

// The table carried in this program.
const AssetTable& builtin_assets();
// True when the carried pages are the placeholder pages (the front end was
// not part of the build).
bool builtin_assets_are_placeholders();

// The media type a file is served with, by its extension.
std::string_view media_type_for(std::string_view path);

}  // namespace vorn::shell
