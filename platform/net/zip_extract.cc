#include "platform/net/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/text/one_line.h"
#include "base/text/utf8.h"

namespace vorn::platform {
namespace {

// libarchive is opened when an archive is first unpacked, not linked: every
// program on this layer would otherwise load it and the compression and XML
// libraries it needs at each start, and an indexing pass or a hook process
// never unpacks anything.
struct Archive {
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_format_zip) read_support_format_zip = nullptr;
  decltype(&archive_read_open_filename) read_open_filename = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_read_data_block) read_data_block = nullptr;
  decltype(&archive_write_disk_new) write_disk_new = nullptr;
  decltype(&archive_write_disk_set_options) write_disk_set_options = nullptr;
  decltype(&archive_write_header) write_header = nullptr;
  decltype(&archive_write_data_block) write_data_block = nullptr;
  decltype(&archive_write_finish_entry) write_finish_entry = nullptr;
  decltype(&archive_write_close) write_close = nullptr;
  decltype(&archive_write_free) write_free = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_symlink) entry_symlink = nullptr;
  decltype(&archive_entry_set_perm) entry_set_perm = nullptr;
  decltype(&archive_entry_set_pathname) entry_set_pathname = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
};

template <typename Fn>
bool find(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// The library's functions; none when it cannot be opened or lacks one.
const Archive* archive_library() {
  static const std::optional<Archive> loaded = []() -> std::optional<Archive> {
    void* lib = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    Archive a;
    bool all = find(lib, "archive_read_new", a.read_new) &&
               find(lib, "archive_read_free", a.read_free) &&
               find(lib, "archive_read_support_format_zip", a.read_support_format_zip) &&
               find(lib, "archive_read_open_filename", a.read_open_filename) &&
               find(lib, "archive_read_next_header", a.read_next_header) &&
               find(lib, "archive_read_data_block", a.read_data_block) &&
               find(lib, "archive_write_disk_new", a.write_disk_new) &&
               find(lib, "archive_write_disk_set_options", a.write_disk_set_options) &&
               find(lib, "archive_write_header", a.write_header) &&
               find(lib, "archive_write_data_block", a.write_data_block) &&
               find(lib, "archive_write_finish_entry", a.write_finish_entry) &&
               find(lib, "archive_write_close", a.write_close) &&
               find(lib, "archive_write_free", a.write_free) &&
               find(lib, "archive_error_string", a.error_string) &&
               find(lib, "archive_entry_pathname", a.entry_pathname) &&
               find(lib, "archive_entry_filetype", a.entry_filetype) &&
               find(lib, "archive_entry_hardlink", a.entry_hardlink) &&
               find(lib, "archive_entry_symlink", a.entry_symlink) &&
               find(lib, "archive_entry_set_perm", a.entry_set_perm) &&
               find(lib, "archive_entry_set_pathname", a.entry_set_pathname) &&
               find(lib, "archive_entry_size", a.entry_size) &&
               find(lib, "archive_entry_size_is_set", a.entry_size_is_set);
    if (!all) return std::nullopt;
    return a;
  }();
  return loaded ? &*loaded : nullptr;
}

using Reader = std::unique_ptr<archive, int (*)(archive*)>;
using Writer = std::unique_ptr<archive, int (*)(archive*)>;

// The library's own words, which may hold a name from the archive: on one
// line and cut short, as they end up before the person.
std::string archive_error(const Archive& lib, archive* a) {
  const char* s = lib.error_string(a);
  return s ? clip_chars(on_one_line(sanitize_utf8(s)), 200) : "unknown error";
}

// An entry's name as the reason for a refusal shows it: the archive's own
// bytes, put on one line and cut short (a name may be 100 KB of folders).
std::string shown(std::string_view name) {
  return "\"" + clip_chars(on_one_line(sanitize_utf8(name)), 80) + "\"";
}

std::string too_large(const ZipLimits& limits) {
  return "it unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes";
}

// The components of a name (a folder's trailing "/" makes none).
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A relative name made of ordinary components: no leading "/", no "." or ".."
// component, no empty component but a final one (a folder's trailing "/").
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (std::string_view part : components(name))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// A name that would land outside the folder (absolute, or climbing out).
bool escapes(std::string_view name) {
  if (name.starts_with('/')) return true;
  for (std::string_view part : components(name))
    if (part == "..") return true;
  return false;
}

}  // namespace

std::expected<void, std::string> extract_zip(const std::string& archive_path,
                                             const std::string& dest, const ZipLimits& limits) {
  // The destination's own path is resolved once, so the link check below
  // only has the archive's names to judge.
  std::unique_ptr<char, decltype(&free)> real(realpath(dest.c_str(), nullptr), free);
  if (!real) return std::unexpected("no folder at " + dest);
  std::string root = real.get();
  const Archive* lib = archive_library();
  if (!lib) return std::unexpected(std::string("libarchive (libarchive.so.13) cannot be loaded"));

  Reader in(lib->read_new(), lib->read_free);
  Writer out(lib->write_disk_new(), lib->write_free);
  if (!in || !out) return std::unexpected(std::string("out of memory"));
  lib->read_support_format_zip(in.get());
  lib->write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (lib->read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected("it is not a zip archive (" + archive_error(*lib, in.get()) + ")");

  size_t entries = 0;
  uint64_t total = 0;
  // What the unpacking makes: the files, and every folder, named by an entry
  // or only on the way to one.
  size_t made = 0;
  std::unordered_set<std::string> folders;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = lib->read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected("the archive cannot be read (" + archive_error(*lib, in.get()) + ")");
    if (++entries > limits.max_entries)
      return std::unexpected("it holds more than " + std::to_string(limits.max_entries) +
                             " entries");
    const char* raw = lib->entry_pathname(entry);
    std::string name = raw ? raw : "";
    if (!safe_name(name))
      return std::unexpected(escapes(name)
                                 ? "an entry escapes its folder (" + shown(name) + ")"
                                 : "an entry's name is not a plain relative one (" + shown(name) + ")");
    mode_t type = lib->entry_filetype(entry);
    if (lib->entry_hardlink(entry) || lib->entry_symlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR))
      return std::unexpected("an entry is not a plain file or folder (" + shown(name) + ")");
    if (name.size() > limits.max_name_bytes)
      return std::unexpected("an entry's name is longer than " +
                             std::to_string(limits.max_name_bytes) + " bytes");
    std::vector<std::string_view> parts = components(name);
    if (parts.size() > limits.max_depth)
      return std::unexpected("its folders are nested deeper than " +
                             std::to_string(limits.max_depth) + " (" + shown(name) + ")");
    std::string folder;
    for (size_t i = 0; i < parts.size(); i++) {
      if (i > 0) folder += '/';
      folder += parts[i];
      bool is_folder = i + 1 < parts.size() || type == AE_IFDIR;
      if (is_folder ? folders.insert(folder).second : true) made++;
    }
    if (made > limits.max_entries)
      return std::unexpected("it makes more than " + std::to_string(limits.max_entries) +
                             " files and folders");
    // When an entry is finished, the file is extended to the size the entry
    // declares, however few bytes came out of it: a declared size must fit
    // in what is left before anything is written.
    if (type == AE_IFREG && lib->entry_size_is_set(entry)) {
      la_int64_t declared = lib->entry_size(entry);
      if (declared < 0 || static_cast<uint64_t>(declared) > limits.max_total_bytes - total)
        return std::unexpected(too_large(limits));
    }
    const std::string path = root + "/" + name;
    const uint64_t before_entry = total;
    lib->entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    lib->entry_set_pathname(entry, path.c_str());
    if (lib->write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected("cannot write " + shown(name) + ": " + archive_error(*lib, out.get()));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        r = lib->read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK)
          return std::unexpected("unreadable entry " + shown(name) + ": " + archive_error(*lib, in.get()));
        total += size;
        if (total > limits.max_total_bytes)
          return std::unexpected(too_large(limits));
        if (lib->write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          return std::unexpected("cannot write " + shown(name) + ": " + archive_error(*lib, out.get()));
      }
    }
    if (lib->write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected("cannot finish " + shown(name) + ": " + archive_error(*lib, out.get()));
    // What the file holds now counts, whatever the archive said or gave.
    struct stat st {};
    if (type == AE_IFREG && lstat(path.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) > total - before_entry) {
      total = before_entry + static_cast<uint64_t>(st.st_size);
      if (total > limits.max_total_bytes)
        return std::unexpected(too_large(limits));
    }
  }
  if (entries == 0) return std::unexpected(std::string("the archive is empty"));
  if (lib->write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected("cannot finish unpacking: " + archive_error(*lib, out.get()));
  return {};
}

}  // namespace vorn::platform
