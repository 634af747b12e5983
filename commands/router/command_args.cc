/*
 * Turns a call's argument object into typed values, one per declared key, in catalogue order.
 * decode_args builds the Value list and stops at the first bad key with the rejection text. The
 * accessors look a key up by name and type and fall back to an empty value.
 */
#include "commands/router/command_args.h"

#include "commands/router/value_account.h"

namespace vorn::commands {

namespace {

std::string rejection(const CommandEntry& entry, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += entry.name;
  out += "`: ";
  out += reason;
  return out;
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected_value(value) + ", expected " +
         std::string(expected);
}

}  // namespace

// Declared keys are unique, so the first match is the only one. If its type differs, the result is
// null rather than continuing the search.
const CommandArgs::Value* CommandArgs::find(std::string_view key, ArgType type) const {
  for (const Value& v : values_)
    if (v.key == key) return v.type == type ? &v : nullptr;
  return nullptr;
}

const std::string& CommandArgs::string(std::string_view key) const {
  // A static empty string lets the returned reference stay valid after the call for any key that
  // is missing or has the wrong type.
  static const std::string empty;
  const Value* v = find(key, ArgType::kString);
  return v ? v->text : empty;
}

std::optional<std::string_view> CommandArgs::optional_string(std::string_view key) const {
  const Value* v = find(key, ArgType::kOptionalString);
  if (!v || !v->present) return std::nullopt;
  return std::string_view(v->text);
}

bool CommandArgs::boolean(std::string_view key) const {
  const Value* v = find(key, ArgType::kBoolean);
  return v && v->flag;
}

uint64_t CommandArgs::count(std::string_view key) const {
  const Value* v = find(key, ArgType::kCount);
  return v ? v->count : 0;
}

double CommandArgs::number(std::string_view key) const {
  const Value* v = find(key, ArgType::kNumber);
  return v ? v->number : 0;
}

std::expected<CommandArgs, std::string> decode_args(const CommandEntry& entry, json& args) {
  CommandArgs out;
  out.values_.reserve(entry.args.size());
  for (const ArgDecl& decl : entry.args) {
    CommandArgs::Value value;
    value.key = decl.key;
    value.type = decl.type;
    json* found = nullptr;
    // When args is not an object, nothing is found, so only optional strings get through. For
    // example, args [] for a command with just an optional string decodes to none.
    if (args.is_object()) {
      auto it = args.find(decl.key);
      if (it != args.end()) found = &*it;
    }
    if (!found) {
      if (decl.type != ArgType::kOptionalString)
        return std::unexpected(rejection(
            entry, decl.key, "command " + entry.name + " missing required key " + decl.key));
      out.values_.push_back(std::move(value));
      continue;
    }
    json& v = *found;
    switch (decl.type) {
      case ArgType::kOptionalString:
        // A null optional string leaves present false and is stored like an absent key.
        if (v.is_null()) break;
        [[fallthrough]];
      case ArgType::kString:
        if (!v.is_string())
          return std::unexpected(rejection(entry, decl.key, invalid_type(v, "a string")));
        value.present = true;
        // Taking the buffer leaves the string inside args moved-from, so args no longer holds the
        // text.
        value.text = std::move(v.get_ref<std::string&>());
        break;
      case ArgType::kBoolean:
        if (!v.is_boolean())
          return std::unexpected(rejection(entry, decl.key, invalid_type(v, "a boolean")));
        value.flag = v.get<bool>();
        break;
      case ArgType::kCount:
        // 5 is accepted through either integer branch, -1 is rejected as a wrong value, and 1.5 is
        // rejected as a wrong type.
        if (v.is_number_unsigned()) {
          value.count = v.get<uint64_t>();
        } else if (v.is_number_integer() && v.get<int64_t>() >= 0) {
          value.count = static_cast<uint64_t>(v.get<int64_t>());
        } else if (v.is_number_integer()) {
          // A whole number of the wrong sign is a wrong value, not a wrong type.
          return std::unexpected(
              rejection(entry, decl.key,
                        "invalid value: " + describe_unexpected_value(v) + ", expected u64"));
        } else {
          return std::unexpected(rejection(entry, decl.key, invalid_type(v, "u64")));
        }
        break;
      case ArgType::kNumber:
        if (!v.is_number())
          return std::unexpected(rejection(entry, decl.key, invalid_type(v, "f64")));
        // Integers are converted too. For example, 3 becomes 3.0.
        value.number = v.get<double>();
        break;
    }
    out.values_.push_back(std::move(value));
  }
  return out;
}

}  // namespace vorn::commands
