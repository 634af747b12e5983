// Test fixture support: a throw-away home folder. Tests never touch the real
// home: TempHome points HOME and the XDG variables at a fresh temporary folder
// for its lifetime and puts the old values back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return root_; }
  // Absolute path of a file under the home folder.
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  // Writes a file (parents created) and returns its path.
  std::string write(const std::string& rel, const std::string& content) const;

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Removes a tree (used for cleanup).
void remove_tree(const std::string& path);
// Folder of the built programs (vorn-dev, vorn-mcp).
std::string bin_dir();

}  // namespace vorn::testing
