// Team files (recall/team/team_context.h): the input is cut at "\n@@\n" into
// a name, a title, a session id and a body. A file Vorn writes reads back
// with the values it wrote and the body as the outbound gate leaves it (the
// folder goes to everyone it syncs to), which the gate passes unchanged when
// it goes out again; a project memory gated as a document is written as it
// is; the names it makes are
// plain file names of their kind, the member slug of ASCII letters, digits
// and single hyphens; and any text at all parses as front matter and as a
// teammate's context file without a fault.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/utf8.h"
#include "fuzz/fuzz_support.h"
#include "recall/outbound/outbound.h"
#include "recall/team/team_context.h"
#include "recall/text/visible_text.h"

namespace {

void check_file_name(const std::string& name, std::string_view suffix) {
  FUZZ_CHECK(name.ends_with(suffix) && name.size() > suffix.size(), "a team file name of another kind");
  FUZZ_CHECK(name.find('/') == std::string::npos && name.size() <= 255, "a team file name that is no plain name");
  for (char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, "a control character in a team file name");
  FUZZ_CHECK(vorn::is_valid_utf8(name), "a team file name that is not UTF-8");
}

// What the reader gives for a value written through front_matter_safe.
std::optional<std::string> read_back(std::string_view written) {
  std::string safe = vorn::front_matter_safe(written);
  std::string_view trimmed = vorn::trim_unicode(safe);
  if (trimmed.empty() || vorn::shows_nothing(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view input = fuzz::as_text(data, size);
  std::vector<std::string_view> parts = fuzz::split_input(input, "\n@@\n", 4);
  parts.resize(4);
  std::string name = sanitize_utf8(parts[0]);
  std::string title = sanitize_utf8(parts[1]);
  std::string session = sanitize_utf8(parts[2]);
  std::string_view body = parts[3];

  std::string slug = team_member_slug(name);
  FUZZ_CHECK(!slug.empty() && slug.size() <= 100, "a member slug empty or over 100 bytes");
  for (char c : slug)
    FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-', "a member slug with another character");
  FUZZ_CHECK(slug.find("--") == std::string::npos, "a member slug with a hyphen run");
  check_file_name(context_file_name(name), kContextFileSuffix);
  FUZZ_CHECK(context_file_name(name) != kHouseRulesFileName, "a member's file takes the house rules' name");
  check_file_name(team_project_file_name(name), kProjectFileSuffix);
  check_file_name(team_handover_file_name(name, title, session), ".md");
  FUZZ_CHECK(std::string(front_matter_safe(title)).find('\n') == std::string::npos, "a front-matter value spans lines");

  // A team file is read with a carriage return before each line feed dropped,
  // as another person's editor may have saved it.
  const std::string quoted = outbound_quote(body);
  std::string gated;
  for (size_t i = 0; i < quoted.size(); i++)
    if (!(quoted[i] == '\r' && i + 1 < quoted.size() && quoted[i + 1] == '\n')) gated.push_back(quoted[i]);
  std::string_view expected_body = gated;
  while (expected_body.starts_with('\n')) expected_body.remove_prefix(1);
  FrontMatter project = parse_front_matter(team_project_file_text(name, title, 1735787045000, body));
  FUZZ_CHECK(project.project == read_back(name) && project.from == read_back(title) && !project.title,
             "a project file reads back other values than it was written with");
  FUZZ_CHECK(project.body == expected_body, "a project file reads back another body");
  FrontMatter handover =
      parse_front_matter(team_handover_file_text(name, title, "claude-code", session, 1735787045000, body));
  FUZZ_CHECK(handover.from == read_back(name) && handover.title == read_back(title) && !handover.project,
             "a handover file reads back other values than it was written with");
  FUZZ_CHECK(handover.body == expected_body, "a handover file reads back another body");
  FUZZ_CHECK(outbound_quote(handover.body) == handover.body, "a shared body the gate changes again");
  // What publishing writes: the memory already gated as a whole document.
  for (bool markdown : {true, false}) {
    const std::string memory = outbound_document(body, kProjectMemoryText, markdown);
    std::string_view expected_memory = memory;
    while (expected_memory.starts_with('\n')) expected_memory.remove_prefix(1);
    FUZZ_CHECK(parse_front_matter(team_project_file_text(name, title, 1735787045000, memory)).body ==
                   expected_memory,
               "a gated project memory is written changed");
    FUZZ_CHECK(outbound_document(memory, kProjectMemoryText, markdown) == memory,
               "a gated project memory the gate changes again");
  }

  // A teammate's files, whatever they hold.
  FrontMatter any = parse_front_matter(input);
  for (const std::optional<std::string>* v : {&any.title, &any.from, &any.project})
    if (*v) FUZZ_CHECK(!(*v)->empty() && (*v)->find('\n') == std::string::npos, "a front-matter value spans lines");
  for (const TeamInstruction& i : read_context_file(input, "/team/ana.vorn-context.md", 6)) {
    FUZZ_CHECK(!i.instruction.empty() && i.instruction.find('\n') == std::string::npos,
               "an instruction that is empty or spans lines");
  }
  FUZZ_CHECK(read_context_file(input, "/team/ana.vorn-context.md", 6).size() <= 6, "more instructions than asked");
  return 0;
}
