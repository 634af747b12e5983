#include "commands/keys/key_commands.h"

#include "index/settings.h"
#include "index/sources.h"
#include "recall/outbound/outbound.h"

namespace vorn::commands {
namespace {

BodyResult tap_keys(const CommandArgs&, const CommandContext& ctx) {
  platform::TapKeys keys = read_tap_keys(*ctx.index);
  return ordered_json::array({platform::tap_key_label(keys.grab), platform::tap_key_label(keys.drop)});
}

// Waits for the person to reach the assistant's message field in the
// browser: the first look at once, then one every 250 ms until 8 s have
// passed on the monotonic clock. Only the page's source is compared (another
// tab of the same assistant will do).
BodyResult carry_into_browser(const CommandArgs& args, const CommandContext& ctx) {
  const std::string& id = args.string("id");
  // An id outside the assistant table opens nothing.
  std::optional<std::string> page = assistant_start_page(id);
  std::optional<std::string_view> source = page ? source_from_address(*page) : std::nullopt;
  if (!source) return false;
  if (!ctx.shell->open_in_browser(id)) return false;
  int64_t deadline = ctx.clock->monotonic_ms() + kCarryDeadlineMs;
  for (;;) {
    if (ctx.clock->monotonic_ms() >= deadline) return false;
    // The focused page's host decides, not a host named elsewhere in its
    // address (a search for "chatgpt.com" is not ChatGPT).
    if (std::optional<std::string> focused = ctx.shell->focused_page_address()) {
      // The text goes into another company's page: whatever the page
      // composed it from, it goes through the outbound gate on its way.
      if (source_from_address(*focused) == source)
        return ctx.shell->paste_text(outbound_quote(args.string("text")));
    }
    ctx.clock->sleep_ms(kCarryStepMs);
  }
}

}  // namespace

platform::TapKeys read_tap_keys(IndexOpener& index) {
  std::optional<std::string> grab;
  std::optional<std::string> drop;
  if (std::optional<Db> db = index.open()) {
    grab = settings_get(*db, "tap.grab");
    drop = settings_get(*db, "tap.drop");
  }
  return platform::choose_tap_keys(grab, drop);
}

void register_key_commands(CommandTable& table) {
  table.add("tap_keys", tap_keys);
  table.add("carry_into_browser", carry_into_browser);
}

}  // namespace vorn::commands
