/*
 * Serves the asset list built into the program. lookup tries an exact path, then answers the
 * single-page routes with "/index.html". media_type_for picks a media type by the extension of the
 * last path segment, ignoring ASCII case, and falls back to application/octet-stream. The built-in
 * table is made once, on the first call to builtin_assets.
 */
#include "shell/assets/asset_table.h"

#include <array>
#include <utility>

namespace vorn::shell {

// Defined by the generated source.
std::vector<Asset> builtin_asset_list();
extern const bool kBuiltinAssetsArePlaceholders;

namespace {

// The routes the single page draws itself (the sign-in page is the page the
// person's browser shows; it is served the same way).
constexpr std::array<std::string_view, 7> kPageRoutes = {"/",      "/home",     "/pill",          "/welcome",
                                                         "/intro", "/backdrop", "/desktop-signin"};

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are stored lower-case with their dot, because media_type_for compares a lowered
// extension against them character by character.
constexpr std::array<MediaType, 20> kMediaTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".mp3", "audio/mpeg"},
    {".m4a", "audio/mp4"},
    {".mp4", "video/mp4"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

}  // namespace

// The list keeps its order, so when two entries share a path, exact returns the first.
AssetTable::AssetTable(std::vector<Asset> assets) : assets_(std::move(assets)) {}

// A linear scan over every asset; the returned pointer stays valid as long as the table lives.
const Asset* AssetTable::exact(std::string_view path) const {
  for (const Asset& a : assets_) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

// An exact key wins, even for a route path. A route is served "/index.html", which gives null when
// the table has no such file; any other path also gives null.
const Asset* AssetTable::lookup(std::string_view path) const {
  if (const Asset* a = exact(path)) return a;
  for (std::string_view route : kPageRoutes) {
    if (route == path) return exact("/index.html");
  }
  return nullptr;
}

const AssetTable& builtin_assets() {
  // A function-local static, built on the first call; C++ runs that initialisation once, even with
  // concurrent first callers.
  static const AssetTable table(builtin_asset_list());
  return table;
}

bool builtin_assets_are_placeholders() { return kBuiltinAssetsArePlaceholders; }

std::string_view media_type_for(std::string_view path) {
  // Only the part after the last '/' is searched for a dot, so "/v1.2/readme" has no extension and
  // gets application/octet-stream.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot decides, so "a.tar.gz" is read as ".gz", which is not in the table, and falls
  // back.
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const MediaType& m : kMediaTypes) {
      // Lengths must match first, which keeps ".woff" and ".woff2" apart. Then upper-case ASCII
      // letters are lowered one by one: "/assets/App.JS" gives ".JS", then ".js", then
      // text/javascript.
      if (m.extension.size() != ext.size()) continue;
      bool same = true;
      for (size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != m.extension[i]) same = false;
      }
      if (same) return m.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace vorn::shell
