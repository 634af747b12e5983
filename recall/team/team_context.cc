#include "recall/team/team_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/clock.h"
#include "base/files/folders.h"
#include "base/text/utf8.h"
#include "index/sources.h"
#include "recall/outbound/outbound.h"
#include "recall/team/team_io.h"
#include "recall/text/visible_text.h"
#include "recall/text/word_chars.h"

namespace vorn {

namespace {

constexpr size_t kMaxSlugBytes = 100;
constexpr size_t kMaxTitleSlugBytes = 60;
constexpr size_t kMaxValueChars = 300;
constexpr size_t kMemberFileInstructions = 6;
constexpr size_t kHouseRulesLines = 12;
constexpr size_t kMemberFilesRead = 12;
constexpr std::string_view kReservedSlug = "house-rules";
constexpr std::string_view kReservedSlugStandIn = "house-rules-member";

constexpr std::string_view kContextParagraph =
    "Standing instructions, in their own words, taken from what they keep telling\n"
    "assistants. Written by Vorn. Anyone on the team whose Vorn points at this\n"
    "folder carries these into their handovers.\n";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The characters that set the direction of the text around them (embeddings,
// overrides, isolates, marks). In a name from a shared file they could make one
// name draw as another ("\u202Eeve" as "eve" backwards): they are dropped, and
// what a name's own letters say of their direction stands.
bool is_bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
         c == 0x061C;
}

std::string without_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t at = i;
    if (!is_bidi_control(utf8_next(text, i))) out.append(text, at, i - at);
  }
  return out;
}

// A name read from a shared file, as it is shown: without direction controls,
// trimmed; none when nothing visible is left (only zero-width characters or
// fillers would name somebody with a blank).
std::optional<std::string> plain_name(std::string_view text) {
  std::string kept = without_bidi_controls(sanitize_utf8(text));
  std::string_view trimmed = trim_unicode(kept);
  if (shows_nothing(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

// A shared file as its readers take it: a byte-order mark some editors put
// first is no part of its text, and its lines may end in CR LF.
std::string plain_lines(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

// Whether a plain YAML scalar is a value of another type than text: a
// boolean, a number (decimal, octal, hexadecimal, a float, infinity or not a
// number, as YAML's core schema reads them), a block scalar's indicator
// ("|", ">", with their chomping and indentation marks) or an anchor or an
// alias ("&a", "*a"), whose text this reader does not follow.
bool yaml_not_text(std::string_view v) {
  static constexpr std::string_view kOtherTypes[] = {
      "true", "True", "TRUE", "false", "False", "FALSE", ".inf", ".Inf", ".INF", "+.inf",
      "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};
  for (std::string_view t : kOtherTypes)
    if (v == t) return true;
  if (v.starts_with('&') || v.starts_with('*')) return true;
  if (v.starts_with('|') || v.starts_with('>')) {
    std::string_view marks = v.substr(1);
    return marks.size() <= 2 && marks.find_first_not_of("+-123456789") == std::string_view::npos;
  }
  auto all_of = [](std::string_view s, std::string_view set) {
    return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
  };
  if (v.starts_with("0x")) return all_of(v.substr(2), "0123456789abcdefABCDEF");
  if (v.starts_with("0o")) return all_of(v.substr(2), "01234567");
  // [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE][-+]?[0-9]+ )?
  std::string_view n = v;
  if (n.starts_with('-') || n.starts_with('+')) n.remove_prefix(1);
  size_t digits = n.find_first_not_of("0123456789");
  std::string_view whole = n.substr(0, digits);
  std::string_view rest = digits == std::string_view::npos ? std::string_view() : n.substr(digits);
  std::string_view fraction;
  if (rest.starts_with('.')) {
    size_t end = rest.find_first_not_of("0123456789", 1);
    fraction = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (whole.empty() && fraction.empty()) return false;
  if (rest.empty()) return true;
  if (rest.front() != 'e' && rest.front() != 'E') return false;
  rest.remove_prefix(1);
  if (rest.starts_with('-') || rest.starts_with('+')) rest.remove_prefix(1);
  return all_of(rest, "0123456789");
}

std::string hyphens_to_spaces(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '-', ' ');
  return plain_name(out).value_or("");
}

std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name a context file gives itself: its first "# " line, trimmed, without
// direction controls.
std::optional<std::string> heading_name(std::string_view text) {
  for (std::string_view line : lines_of(text)) {
    if (!line.starts_with("# ")) continue;
    return plain_name(line.substr(2));
  }
  return std::nullopt;
}

bool is_line_break_or_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Control characters and line breaks become spaces, so a value stays on its
// line; direction controls go, as readers drop them.
std::string one_line(std::string_view text) {
  std::string clean = sanitize_utf8(text);
  std::string out;
  out.reserve(clean.size());
  size_t i = 0;
  while (i < clean.size()) {
    size_t at = i;
    char32_t c = utf8_next(clean, i);
    if (is_line_break_or_control(c))
      out.push_back(' ');
    else if (!is_bidi_control(c))
      out.append(clean, at, i - at);
  }
  return out;
}

// A value as a front-matter block holds it, read as a YAML scalar: a quoted
// one ("…" with \" and \\, '…' with '') is its inner text; a null (null, ~)
// or a list or mapping ([…], {…}) is no text at all, whatever a hand or
// another program wrote there; any other is the text itself.
std::optional<std::string> front_matter_scalar(std::string_view raw) {
  std::string_view v = trim_unicode(raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string inner;
    for (size_t i = 1; i + 1 < v.size(); i++) {
      if (v[i] == '\\' && i + 2 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) i++;
      inner.push_back(v[i]);
    }
    return plain_name(inner);
  }
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    std::string inner;
    for (size_t i = 1; i + 1 < v.size(); i++) {
      inner.push_back(v[i]);
      if (v[i] == '\'' && i + 2 < v.size() && v[i + 1] == '\'') i++;
    }
    return plain_name(inner);
  }
  if (v == "null" || v == "Null" || v == "NULL" || v == "~") return std::nullopt;
  if (v.starts_with('[') || v.starts_with('{')) return std::nullopt;
  // Only a text names anybody: "from: 12" or "title: false" is no name.
  if (yaml_not_text(v)) return std::nullopt;
  return plain_name(v);
}

// "key: value" for a block Vorn writes: the value as front_matter_safe leaves
// it, trimmed, and double-quoted when its plain form would read back as other
// text or none (a name "null", "[draft]", one in quotes of its own).
std::string front_matter_line(std::string_view key, std::string_view value) {
  std::string safe = front_matter_safe(value);
  std::string_view plain = trim_unicode(safe);
  std::string line = std::string(key) + ": ";
  if (plain.empty() || front_matter_scalar(plain) == std::string(plain)) return line + std::string(plain);
  line.push_back('"');
  for (char c : plain) {
    if (c == '"' || c == '\\') line.push_back('\\');
    line.push_back(c);
  }
  line.push_back('"');
  return line;
}

// A stable, short stamp that tells texts apart (conversations by their id,
// names that keep no ASCII letter or digit): the low 32 bits of the 64-bit
// FNV-1a hash (its offset basis and prime cut to 32 bits), so every copy of
// Vorn names one conversation's or one project's file alike.
std::string short_digest(std::string_view text) {
  uint32_t h = 0x84222325u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x1B3u;
  }
  const char* digits = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; i--) {
    out[static_cast<size_t>(i)] = digits[h & 0xF];
    h >>= 4;
  }
  return out;
}

// Regular context files of a folder, by name, in listing order.
std::vector<std::string> context_file_names(const std::string& folder) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return out;
  while (dirent* e = readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (!is_valid_utf8(name) || !name.ends_with(kContextFileSuffix)) continue;
    out.emplace_back(name);
  }
  return out;
}

std::vector<TeamInstruction> read_context_path(const std::string& path, size_t limit) {
  std::optional<std::string> text = read_team_file(path, kTeamContextFileCap);
  if (!text || !is_valid_utf8(*text)) return {};
  return read_context_file(*text, path, limit);
}

// A name as a file name part: lower-cased, runs of anything but ASCII
// letters and digits one '-', none at either end, at most 100 bytes; empty
// when the name has no ASCII letter or digit. The name goes through the
// outbound gate first: a file name is read by everyone the folder syncs to,
// and the slug of a credential is still the credential.
std::string ascii_slug(std::string_view name) {
  std::string lower = unicode_lower(trim_unicode(outbound_quote(name)));
  std::string slug;
  bool pending_hyphen = false;
  size_t i = 0;
  while (i < lower.size()) {
    char32_t c = utf8_next(lower, i);
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      pending_hyphen = true;
      continue;
    }
    if (pending_hyphen && !slug.empty()) slug.push_back('-');
    pending_hyphen = false;
    slug.push_back(static_cast<char>(c));
  }
  if (slug.size() > kMaxSlugBytes) {
    slug.resize(kMaxSlugBytes);
    while (slug.ends_with('-')) slug.pop_back();
  }
  return slug;
}

// The slug of a name, or, for a name that keeps no ASCII letter or digit
// ("日本", "中文"), `stand_in` and a digest of the name: such names all slugged
// to one word once, and two projects (or two people) then shared one file,
// the later replacing the earlier. Only an empty name gets `stand_in` alone.
std::string slug_or_digest(std::string_view name, std::string_view stand_in) {
  std::string slug = ascii_slug(name);
  if (!slug.empty()) return slug;
  std::string gated = outbound_quote(trim_unicode(name));
  std::string_view trimmed = trim_unicode(gated);
  if (trimmed.empty()) return std::string(stand_in);
  return std::string(stand_in) + "-" + short_digest(trimmed);
}

}  // namespace

std::string team_member_slug(std::string_view name) { return slug_or_digest(name, "me"); }

std::string context_file_name(std::string_view name) {
  std::string slug = team_member_slug(name);
  if (slug == kReservedSlug) slug = kReservedSlugStandIn;
  return slug + std::string(kContextFileSuffix);
}

std::optional<std::string> write_standing_instructions_file(
    const std::string& folder, std::string_view name,
    const std::vector<std::string>& instructions) {
  if (!is_folder(folder)) return std::nullopt;
  std::string file = context_file_name(name);
  std::string path = join_path(folder, file);
  // The file syncs to every teammate: the name and each instruction leave
  // through the outbound gate.
  std::string heading = std::string(trim_unicode(one_line(outbound_quote(trim_unicode(name)))));

  // Two people whose names share a slug share a file name; the first one's
  // file stays theirs.
  if (std::optional<std::string> old = read_team_file_head(path, kTeamContextFileCap)) {
    std::optional<std::string> owner = heading_name(*old);
    if (owner && *owner != heading) return std::nullopt;
  }

  // A name without an ASCII letter or digit was once written to
  // "me.vorn-context.md"; that file, when it carries this name, is this
  // person's under its old name, and goes.
  if (file != std::string("me") + std::string(kContextFileSuffix) && ascii_slug(name).empty()) {
    std::string legacy = join_path(folder, std::string("me") + std::string(kContextFileSuffix));
    std::optional<std::string> old = read_team_file_head(legacy, kTeamContextFileCap);
    std::optional<struct stat> st = team_entry_stat(legacy);
    if (old && heading_name(*old) == heading && st && S_ISREG(st->st_mode)) unlink(legacy.c_str());
  }

  if (instructions.empty()) {
    std::optional<struct stat> st = team_entry_stat(path);
    if (st && !S_ISDIR(st->st_mode)) unlink(path.c_str());
    return std::nullopt;
  }

  std::string text = "# " + heading + "\n\n" + std::string(kContextParagraph) + "\n";
  size_t n = std::min(instructions.size(), kMemberFileInstructions);
  for (size_t i = 0; i < n; i++)
    text += "- " +
            std::string(trim_unicode(one_line(outbound_quote(trim_unicode(instructions[i]))))) +
            "\n";
  if (!replace_team_file(folder, file, text)) return std::nullopt;
  return path;
}

std::vector<std::string> bullet_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : lines_of(text)) {
    line = trim_unicode(line);
    if (!line.starts_with("- ")) continue;
    std::string_view rest = trim_unicode(line.substr(2));
    if (!rest.empty()) out.emplace_back(rest);
  }
  return out;
}

std::vector<TeamInstruction> read_context_file(std::string_view raw, std::string_view path,
                                               size_t limit) {
  std::string text = plain_lines(raw);
  std::optional<std::string> name = heading_name(text);
  if (!name) {
    std::string_view file = file_name_of(path);
    if (file.ends_with(kContextFileSuffix)) file.remove_suffix(kContextFileSuffix.size());
    name = hyphens_to_spaces(file);
  }
  std::vector<TeamInstruction> out;
  for (std::string& line : bullet_lines(text)) {
    if (out.size() >= limit) break;
    out.push_back(TeamInstruction{*name, std::move(line)});
  }
  return out;
}

std::vector<TeamInstruction> team_standing_instructions(const std::string& folder,
                                                        std::string_view own_file_name) {
  std::vector<std::string> paths;
  for (const std::string& name : context_file_names(folder)) {
    if (name == own_file_name) continue;
    std::string path = join_path(folder, name);
    std::optional<struct stat> st = team_entry_stat(path);
    if (!st || !S_ISREG(st->st_mode) || static_cast<uint64_t>(st->st_size) > kTeamContextFileCap)
      continue;
    paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end());

  std::vector<TeamInstruction> out;
  std::vector<const std::string*> members;
  for (const std::string& path : paths) {
    if (file_name_of(path) != kHouseRulesFileName) {
      members.push_back(&path);
      continue;
    }
    for (TeamInstruction& t : read_context_path(path, kHouseRulesLines))
      out.push_back(std::move(t));
  }
  if (members.size() > kMemberFilesRead) members.resize(kMemberFilesRead);
  for (const std::string* path : members)
    for (TeamInstruction& t : read_context_path(*path, kMemberFileInstructions))
      out.push_back(std::move(t));
  return out;
}

TeammateWalk walk_teammates(const std::string& folder) {
  TeammateWalk walk;
  walk.folder = folder;
  walk.dir.reset(opendir(folder.c_str()));
  return walk;
}

std::optional<std::string> next_teammate(TeammateWalk& walk) {
  if (!walk.dir) return std::nullopt;
  while (dirent* e = readdir(walk.dir.get())) {
    std::string_view name = e->d_name;
    if (!is_valid_utf8(name) || !name.ends_with(kContextFileSuffix)) continue;
    std::vector<TeamInstruction> pairs =
        read_context_path(join_path(walk.folder, std::string(name)), kMemberFileInstructions);
    if (!pairs.empty()) return pairs.front().name;
  }
  walk.dir.reset();
  return std::nullopt;
}

std::optional<std::string> front_matter_value(std::string_view block, std::string_view key) {
  for (std::string_view line : lines_of(block)) {
    if (!line.starts_with(key) || line.substr(key.size()).substr(0, 2) != ": ") continue;
    return front_matter_scalar(line.substr(key.size() + 2));
  }
  return std::nullopt;
}

FrontMatter parse_front_matter(std::string_view raw) {
  std::string plain = plain_lines(raw);
  std::string_view text = plain;
  FrontMatter fm;
  if (text.size() >= 4 && text.starts_with("---\n")) {
    std::string_view rest = text.substr(4);
    size_t close = rest.find("\n---\n");
    if (close != std::string_view::npos) {
      std::string_view block = rest.substr(0, close);
      std::string_view body = rest.substr(close + 5);
      while (body.starts_with('\n')) body.remove_prefix(1);
      fm.body = std::string(body);
      fm.title = front_matter_value(block, "title");
      fm.from = front_matter_value(block, "from");
      fm.project = front_matter_value(block, "project");
      return fm;
    }
  }
  fm.body = std::string(text);
  return fm;
}

std::optional<TeamProjectEntry> read_team_project_entry(const std::string& path,
                                                        std::string_view own_slug) {
  std::string_view file = file_name_of(path);
  if (!is_valid_utf8(file) || !file.ends_with(kProjectFileSuffix)) return std::nullopt;
  std::optional<struct stat> st = team_entry_stat(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  std::optional<std::string> text = read_team_file_head(path, kTeamEntryHeadCap);
  FrontMatter fm = text ? parse_front_matter(*text) : FrontMatter{};

  TeamProjectEntry entry;
  entry.who = fm.from.value_or("");
  entry.mine = fm.from && team_member_slug(*fm.from) == own_slug;
  entry.name = fm.project
                   ? *fm.project
                   : hyphens_to_spaces(file.substr(0, file.size() - kProjectFileSuffix.size()));
  entry.when = timespec_to_ms(st->st_mtim);
  entry.path = path;
  return entry;
}

std::optional<TeamHandoverEntry> read_team_handover_entry(const std::string& path,
                                                          std::string_view own_slug) {
  std::string_view file = file_name_of(path);
  if (!is_valid_utf8(file) || file.size() < 3 || !file.ends_with(".md")) return std::nullopt;
  std::string_view stem = file.substr(0, file.size() - 3);
  size_t split = stem.find("--");
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view member = stem.substr(0, split);
  std::string_view rest = stem.substr(split + 2);
  std::optional<struct stat> st = team_entry_stat(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  std::optional<std::string> text = read_team_file_head(path, kTeamEntryHeadCap);
  FrontMatter fm = text ? parse_front_matter(*text) : FrontMatter{};

  TeamHandoverEntry entry;
  entry.who = fm.from ? *fm.from : hyphens_to_spaces(member);
  if (fm.title) {
    entry.title = *fm.title;
  } else {
    // The title slug never holds "--" from a title of ours, but a file of
    // another's may: the title is the part up to the next "--".
    size_t next = rest.find("--");
    entry.title = hyphens_to_spaces(next == std::string_view::npos ? rest : rest.substr(0, next));
  }
  entry.mine = member == own_slug;
  entry.when = timespec_to_ms(st->st_mtim);
  entry.path = path;
  return entry;
}

std::string front_matter_safe(std::string_view value) {
  return clip_chars(one_line(outbound_quote(value)), kMaxValueChars);
}

std::string team_project_file_name(std::string_view project_name) {
  // Not the member slug's "me": a project is not a person.
  return slug_or_digest(project_name, "project") + std::string(kProjectFileSuffix);
}

std::string team_project_file_name_apart(std::string_view project_name) {
  std::string slug = slug_or_digest(project_name, "project");
  std::string gated = outbound_quote(trim_unicode(project_name));
  return slug + "-" + short_digest(trim_unicode(gated)) + std::string(kProjectFileSuffix);
}

std::string team_title_slug(std::string_view title) {
  std::string mapped = hyphenate_non_words(outbound_quote(title));
  size_t first = mapped.find_first_not_of(' ');
  if (first == std::string::npos) return "conversation";
  mapped = mapped.substr(first, mapped.find_last_not_of(' ') - first + 1);
  std::replace(mapped.begin(), mapped.end(), ' ', '-');
  if (mapped.size() > kMaxTitleSlugBytes) {
    size_t cut = kMaxTitleSlugBytes;
    // Back off to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(mapped[cut]) & 0xC0) == 0x80) cut--;
    mapped.resize(cut);
  }
  if (mapped.empty()) return "conversation";
  return mapped;
}

std::string team_handover_file_name(std::string_view from, std::string_view title,
                                    std::string_view session_id) {
  return team_member_slug(from) + "--" + team_title_slug(title) + "--" + short_digest(session_id) +
         ".md";
}

std::string team_project_file_text(std::string_view project_name, std::string_view from,
                                   int64_t shared_ms, std::string_view memory_markdown) {
  return "---\n" + front_matter_line("project", project_name) + "\n" + front_matter_line("from", from) +
         "\nshared: " + std::to_string(shared_ms) + "\n---\n\n" + outbound_quote(memory_markdown);
}

std::string team_handover_file_text(std::string_view from, std::string_view title,
                                    std::string_view source, std::string_view session_id,
                                    int64_t shared_ms, std::string_view handover) {
  return "---\n" + front_matter_line("from", from) + "\n" + front_matter_line("title", title) + "\n" +
         front_matter_line("source", source) + "\n" + front_matter_line("session", session_id) +
         "\nshared: " + std::to_string(shared_ms) + "\n---\n\n" + outbound_quote(handover);
}

}  // namespace vorn
