#include "tests/support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::testing {

namespace {
const char* kVars[] = {"HOME", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                       "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOWNLOAD_DIR"};
}

// A test that makes no home of its own still never writes to the real one
// (loading a model, for one, keeps the engine's form of it in the data
// folder): every test program starts in a temporary home of its own.
const TempHome& process_home() {
  static const TempHome home;
  return home;
}
namespace {
const bool process_home_made = (process_home(), true);
}

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-home-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  root_ = made ? std::string(made) : std::string();
  for (const char* v : kVars) {
    const char* old = std::getenv(v);
    saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
  }
  setenv("HOME", root_.c_str(), 1);
  for (const char* v : kVars)
    if (std::string(v) != "HOME") unsetenv(v);
}

TempHome::~TempHome() {
  for (auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  remove_tree(root_);
}

std::string TempHome::write(const std::string& rel, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(root_) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // Tests make folders unreadable on purpose; give access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string bin_dir() {
  const char* d = std::getenv("VORN_BIN_DIR");
  return d ? std::string(d) : std::string();
}

}  // namespace vorn::testing
