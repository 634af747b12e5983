#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vorn::fuzz {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

void remove_tree(const std::string& path) {
  nftw(path.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

void make_dirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    ::mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

struct Home {
  std::string path;
  Home() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("vorn fuzz: mkdtemp");
      std::abort();
    }
    path = pattern;
    setenv("HOME", path.c_str(), 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      std::string sub = path + "/" + var;
      ::mkdir(sub.c_str(), 0700);
      setenv(var, sub.c_str(), 1);
    }
    unsetenv("XDG_DOWNLOAD_DIR");
  }
  ~Home() { remove_tree(path); }
};

}  // namespace

void property_failed(const char* file, int line, std::string_view what) {
  std::fprintf(stderr, "\n==vorn-fuzz== property broken at %s:%d: %.*s\n", file, line,
               static_cast<int>(what.size()), what.data());
  std::abort();
}

const std::string& fuzz_home() {
  static Home home;
  return home.path;
}

std::string fresh_folder(std::string_view relative) {
  std::string path = fuzz_home() + "/" + std::string(relative);
  remove_tree(path);
  make_dirs(path);
  return path;
}

void write_file(const std::string& path, std::string_view bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string read_file(const std::string& path, bool& ok) {
  std::string out;
  ok = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  ok = true;
  return out;
}

std::vector<std::string_view> split_input(std::string_view input, std::string_view separator,
                                          size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  parts.push_back(input);
  return parts;
}

}  // namespace vorn::fuzz
