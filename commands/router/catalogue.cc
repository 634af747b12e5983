/*
 * Reads the catalogue JSON into a list of entries plus a name lookup. Catalogue::parse walks the
 * "commands" array and checks each entry with read_entry, stopping at the first error. It refuses
 * a name seen twice and stamps each entry with its array position. find resolves a name through
 * by_name_ to that position. builtin_catalogue parses the text carried in the program once, on
 * first use.
 */
#include "commands/router/catalogue.h"

#include "base/json/json_util.h"

namespace vorn {
extern const unsigned char command_catalogue_data[];
extern const unsigned long command_catalogue_data_size;
}  // namespace vorn

namespace vorn::commands {

namespace {

// Only these five exact spellings are accepted; any other text, including a different case, gives
// none and the entry is refused.
std::optional<ArgType> arg_type_named(std::string_view name) {
  if (name == "string") return ArgType::kString;
  if (name == "optional string") return ArgType::kOptionalString;
  if (name == "boolean") return ArgType::kBoolean;
  if (name == "count") return ArgType::kCount;
  if (name == "number") return ArgType::kNumber;
  return std::nullopt;
}

// A member of an entry as text; none when absent or not a string.
std::optional<std::string> text_member(const ordered_json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The entry is read in the file's own member order (ordered_json), so that a
// fallback record keeps the field order its command answers in.
std::expected<CommandEntry, std::string> read_entry(const ordered_json& e) {
  if (!e.is_object()) return std::unexpected("an entry that is not an object");
  CommandEntry entry;
  std::optional<std::string> name = text_member(e, "name");
  if (!name || name->empty()) return std::unexpected("an entry without a name");
  entry.name = *name;
  auto wrong = [&](const std::string& what) -> std::unexpected<std::string> {
    return std::unexpected(entry.name + ": " + what);
  };

  std::optional<std::string> kind = text_member(e, "kind");
  // An absent or non-string kind is nullopt, which equals neither "S" nor "A", so it reaches the
  // error branch.
  if (kind == "S")
    entry.kind = CommandKind::kSync;
  else if (kind == "A")
    entry.kind = CommandKind::kAsync;
  else
    return wrong("kind is neither \"S\" nor \"A\"");

  auto args = e.find("args");
  if (args == e.end() || !args->is_array()) return wrong("args is not an array");
  for (const ordered_json& a : *args) {
    // An argument that is not an object yields no key and is refused as "an argument without a
    // key".
    std::optional<std::string> key = a.is_object() ? text_member(a, "key") : std::nullopt;
    std::optional<std::string> type = a.is_object() ? text_member(a, "type") : std::nullopt;
    if (!key || key->empty()) return wrong("an argument without a key");
    std::optional<ArgType> t = type ? arg_type_named(*type) : std::nullopt;
    if (!t) return wrong("argument " + *key + " has no known type");
    // The duplicate check scans the arguments read so far, so the first repeat of a key stops the
    // whole catalogue.
    for (const ArgDecl& earlier : entry.args)
      if (earlier.key == *key) return wrong("argument " + *key + " is declared twice");
    entry.args.push_back({*key, *t});
  }

  auto fallback = e.find("fallback");
  auto fallback_error = e.find("fallback_error");
  // Both present or both absent compare equal here, so exactly one of the two must be given.
  if ((fallback != e.end()) == (fallback_error != e.end()))
    return wrong("needs exactly one of fallback and fallback_error");
  if (fallback != e.end()) {
    // The fallback is dumped from ordered_json, so a fallback record keeps the member order
    // written in the file.
    entry.fallback_json = json_dump(*fallback);
  } else {
    if (!fallback_error->is_string() || fallback_error->get_ref<const std::string&>().empty())
      return wrong("fallback_error is not a sentence");
    entry.fallback_error = fallback_error->get<std::string>();
  }

  if (auto pool = e.find("pool"); pool != e.end()) {
    // A non-string pool value also compares unequal to "long" and is refused.
    if (*pool != "long") return wrong("pool is not \"long\"");
    // A pool is only meaningful for an asynchronous command, so a synchronous command that names
    // one is refused.
    if (entry.kind == CommandKind::kSync) return wrong("a synchronous command runs on no pool");
    entry.pool = CommandPool::kLong;
  }
  auto built = e.find("built");
  if (built == e.end() || !built->is_boolean()) return wrong("built is not true or false");
  entry.built = built->get<bool>();
  return entry;
}

}  // namespace

std::expected<Catalogue, std::string> Catalogue::parse(std::string_view text) {
  // The parse runs with exceptions off, so text that is not JSON comes back as a discarded value
  // instead of throwing.
  ordered_json doc = ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected("the catalogue is not a JSON object");
  auto commands = doc.find("commands");
  if (commands == doc.end() || !commands->is_array())
    return std::unexpected("the catalogue has no \"commands\" array");
  Catalogue catalogue;
  for (const ordered_json& e : *commands) {
    std::expected<CommandEntry, std::string> entry = read_entry(e);
    if (!entry) return std::unexpected(entry.error());
    if (catalogue.by_name_.contains(entry->name))
      return std::unexpected(entry->name + ": listed twice");
    // The index is the entry's position in entries_; CommandTable sizes its body vector by
    // entries() and stores each body at this position.
    entry->index = catalogue.entries_.size();
    catalogue.by_name_.emplace(entry->name, entry->index);
    catalogue.entries_.push_back(std::move(*entry));
  }
  return catalogue;
}

const CommandEntry* Catalogue::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

std::string_view builtin_catalogue_text() {
  return {reinterpret_cast<const char*>(command_catalogue_data), command_catalogue_data_size};
}

const Catalogue& builtin_catalogue() {
  // A function-local static is initialised once even when several threads call at the same time,
  // and every later call returns the same object.
  static const Catalogue catalogue = [] {
    std::expected<Catalogue, std::string> read = Catalogue::parse(builtin_catalogue_text());
    // A parse error is dropped here, and the result is an empty catalogue in which find returns
    // null for every name.
    return read ? std::move(*read) : Catalogue();
  }();
  return catalogue;
}

}  // namespace vorn::commands
