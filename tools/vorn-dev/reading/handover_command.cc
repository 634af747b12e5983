// vorn-dev handover / export: the handover of one conversation, printed or
// saved to the Downloads folder. Source, title and project default to the
// stored conversation's; "when" defaults to "today", as the relay says it.
#include <cstdio>
#include <optional>
#include <string>

#include "recall/handover/handover.h"
#include "recall/handover/handover_export.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/reading/existing_index.h"

namespace vorn::dev {
namespace {

const std::vector<std::string> value_flags = {"--source", "--title", "--project", "--when",
                                              "--resume"};

struct HandoverArgs {
  std::string session_id;
  std::string source;
  std::string title;
  std::string project;
  std::string when;
  std::string resume;
};

// The arguments, defaulted from the stored conversation; the usage text when
// they do not name one session id. Without an index nothing is built: making
// a handover opens the index, which would create one.
std::expected<HandoverArgs, std::string> read_args(const std::vector<std::string>& args,
                                                   const std::string& usage) {
  std::vector<std::string> pos = positionals(args, value_flags);
  if (pos.size() != 1) return std::unexpected(usage);
  std::expected<Db, std::string> db = open_existing_index();
  if (!db) return std::unexpected(db.error());
  HandoverArgs a;
  a.session_id = pos[0];
  {
    Stmt st = db->prepare("SELECT source, title, project FROM sessions WHERE session_id = ?1");
    st.bind(1, a.session_id);
    if (st.next()) {
      a.source = st.text(0);
      a.title = st.text(1);
      a.project = st.text(2);
    }
  }
  a.source = flag_value(args, "--source", a.source);
  a.title = flag_value(args, "--title", a.title);
  a.project = flag_value(args, "--project", a.project);
  a.when = flag_value(args, "--when", "today");
  a.resume = flag_value(args, "--resume", "");
  return a;
}

int run_handover(const std::vector<std::string>& args) {
  std::expected<HandoverArgs, std::string> a = read_args(
      args,
      "usage: vorn-dev handover SESSION_ID [--tagged|--markdown] [--source ID] [--project NAME] "
      "[--when TEXT] [--resume TEXT]");
  if (!a) return fail(a.error());
  bool markdown = is_non_claude_source(a->source);
  if (has_flag(args, "--tagged")) markdown = false;
  if (has_flag(args, "--markdown")) markdown = true;
  std::optional<std::string> text =
      build_handover(a->session_id, a->source, a->resume, a->when, a->project, markdown);
  if (!text)
    return fail("no conversation " + a->session_id +
                " in the index (or the index cannot be opened)");
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

int run_export(const std::vector<std::string>& args) {
  std::expected<HandoverArgs, std::string> a =
      read_args(args,
                "usage: vorn-dev export SESSION_ID [--title TEXT] [--source ID] [--project NAME] "
                "[--when TEXT] [--resume TEXT]");
  if (!a) return fail(a.error());
  std::expected<ExportedHandover, std::string> out = export_to_downloads_with_reason(
      a->session_id, a->title, a->source, a->resume, a->when, a->project);
  if (!out) return fail("could not export " + a->session_id + ": " + out.error());
  std::printf("%s\n", out->path.c_str());
  return 0;
}

const bool registered_handover = register_command(
    {"handover", "handover SESSION_ID [--tagged|--markdown]",
     "print the handover of a stored conversation (tagged for Claude sources, else Markdown)",
     run_handover});
const bool registered_export = register_command(
    {"export", "export SESSION_ID",
     "write the handover as a new file in the Downloads folder and print its path", run_export});

}  // namespace
}  // namespace vorn::dev
