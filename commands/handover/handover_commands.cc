/*
 * Composes one stored or on-disk conversation into handover text and delivers it through four
 * commands registered on a CommandTable. Each command opens the index if it can and passes it, or
 * null, to compose, which forwards the request's fields to build_handover and picks the rendering
 * with is_non_claude_source on either the "source" or the "assistant" argument. The clipboard and
 * file commands then call record_handover_made, which writes the handovers row, the thread, its
 * awaiting mark and the counter in one WriteTxn. Only hand_over_into rejects; the others answer an
 * empty shape when nothing was composed.
 */
#include "commands/handover/handover_commands.h"

#include "commands/counters/counter_commands.h"
#include "index/sessions.h"
#include "index/threads.h"
#include "index/usage_counts.h"
#include "recall/handover/handover.h"
#include "recall/handover/handover_export.h"
#include "recall/limits/burn.h"

namespace vorn::commands {

namespace {

// The conversation as the front end names it; `key` chooses the rendering
// (the source for the clipboard and files, the target assistant otherwise).
std::optional<std::string> compose(Db* db, const CommandArgs& args, std::string_view key) {
  // A null db is passed on when the index did not open; build_handover answers nullopt when
  // nothing could be composed, and each caller turns that into its own empty answer.
  return build_handover(db, args.string("sessionId"), args.string("source"),
                        args.string("resumePoint"), args.string("when"), args.string("project"),
                        is_non_claude_source(args.string(key)));
}

// A failure to record is not the person's concern here: the handover itself
// has already been made (record_handover_made stores all of it or nothing).
void record(Db& db, const CommandArgs& args, const CommandContext& ctx, bool to_file) {
  (void)record_handover_made(db, args.string("sessionId"), args.string("title"),
                             args.string("project"), ctx.clock->now_secs(), to_file);
}

// Answers {"text": ...} and always resolves. The handover is recorded, with to_file false, only
// after text was composed and only when the index opened.
BodyResult handover_text(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  std::optional<std::string> text = compose(db ? &*db : nullptr, args, "source");
  if (!text) return ordered_json{{"text", nullptr}};
  if (db) record(*db, args, ctx, false);
  return ordered_json{{"text", std::move(*text)}};
}

// Answers the bare string or null. Unlike handover_text it writes no handovers row and no thread:
// only a handed_over(false) counter, whose result is ignored.
BodyResult handover_text_for(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  std::optional<std::string> text = compose(db ? &*db : nullptr, args, "assistant");
  if (!text) return nullptr;
  if (db) count_event(*db, UsageEvent::handed_over(false));
  return std::move(*text);
}

BodyResult hand_over_into(const CommandArgs& args, const CommandContext& ctx) {
  // Declared outside the block so the composed text outlives the Db that the block closes.
  std::optional<std::string> text;
  {
    // The connection is closed before the window is touched.
    std::optional<Db> db = ctx.index->open();
    text = compose(db ? &*db : nullptr, args, "assistant");
  }
  // The one command that rejects: an empty composition becomes an error string, and nothing is
  // recorded on any path.
  if (!text) return std::unexpected(std::string("Could not read that conversation."));
  std::expected<void, std::string> carried =
      ctx.shell->carry_into_assistant_window(args.string("assistant"), *text);
  // The shell's own error text is passed on unchanged.
  if (!carried) return std::unexpected(std::move(carried.error()));
  return nullptr;
}

BodyResult save_transcript(const CommandArgs& args, const CommandContext& ctx) {
  ordered_json nothing = {{"path", nullptr}, {"words", 0}, {"wall", nullptr}};
  // Without a downloads path nothing is exported and the empty shape, with words 0, is answered.
  if (!ctx.paths.downloads) return nothing;
  std::optional<Db> db = ctx.index->open();
  std::optional<ExportedHandover> saved =
      export_handover(db ? &*db : nullptr, *ctx.paths.downloads, args.string("sessionId"),
                      args.string("title"), args.string("source"), args.string("resumePoint"),
                      args.string("when"), args.string("project"));
  if (!saved) return nothing;
  ordered_json wall = nullptr;
  // Recording, the "vorn:changed" event and the wall check all need the index, so without it wall
  // stays null.
  if (db) {
    record(*db, args, ctx, true);
    emit_changed(*ctx.events);
    // wall carries the conversation's source string when hit_usage_limit finds it stopped at its
    // limit.
    if (hit_usage_limit(*db, args.string("sessionId"), args.string("source")))
      wall = args.string("source");
  }
  return ordered_json{{"path", std::move(saved->path)}, {"words", saved->words}, {"wall", wall}};
}

}  // namespace

// Steps run in a fixed order: the handovers row, the thread, its awaiting mark, the counter, then
// commit. Any false result short-circuits to failure() before commit is reached.
std::expected<void, std::string> record_handover_made(Db& db, std::string_view session_id,
                                                      std::string_view title,
                                                      std::string_view project, int64_t made_at,
                                                      bool to_file) {
  // The SQLite message is read when the step fails; an empty one becomes a fixed sentence, so the
  // error text is never empty.
  auto failure = [] {
    std::string why = last_sqlite_failure();
    return std::unexpected(why.empty() ? std::string("the index refused the write") : why);
  };
  WriteTxn txn(db);
  if (!txn.ok() || !record_handover(db, session_id, made_at)) return failure();
  std::optional<std::string> thread = ensure_thread(db, session_id, title, project);
  if (!thread || !set_awaiting(db, *thread) ||
      !count_event(db, UsageEvent::handed_over(to_file)) || !txn.commit())
    return failure();
  return {};
}

// These names are what the router dispatches on.
void register_handover_commands(CommandTable& table) {
  table.add("handover_text", handover_text);
  table.add("handover_text_for", handover_text_for);
  table.add("hand_over_into", hand_over_into);
  table.add("save_transcript", save_transcript);
}

}  // namespace vorn::commands
