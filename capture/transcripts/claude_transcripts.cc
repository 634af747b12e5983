#include "capture/transcripts/claude_transcripts.h"

#include <algorithm>
#include <array>
#include <deque>

#include "base/clock.h"
#include "base/files/folders.h"
#include "base/json/lossy_json.h"
#include "base/text/utf8.h"
#include "capture/transcripts/parallel_each.h"
#include "capture/transcripts/transcript_digest.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/transcript_text.h"
#include "index/index_db.h"
#include "index/project_queries.h"

namespace vorn {

namespace {

constexpr int64_t kClaudeGapLimitMs = 1800000;
constexpr size_t kTitleChars = 120;
constexpr size_t kLastPromptChars = 200;
constexpr size_t kHistoryMaxChars = 400000;
constexpr std::string_view kInterrupted = "[Request interrupted by user";
constexpr std::string_view kImageNote = "[an image was here, which Vorn cannot read]";
constexpr std::string_view kOmittedNotice =
    "[Earlier part of this conversation omitted for length.]\n\n";
constexpr std::string_view kContinuedPhrase =
    "This session is being continued from a previous conversation";

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> claude_app_folder() {
  std::optional<std::string> app = app_support_dir();
  if (!app) return std::nullopt;
  return join_path(*app, "Claude");
}

// The subfolders `depth` levels below a folder, in listing order.
std::vector<std::string> folders_below(const std::string& folder, int depth) {
  std::vector<std::string> level = {folder};
  for (int i = 0; i < depth; i++) {
    std::vector<std::string> next;
    for (const std::string& f : level) {
      std::vector<std::string> sub = collect_paths(f);
      next.insert(next.end(), sub.begin(), sub.end());
    }
    level = std::move(next);
  }
  return level;
}

// The message content of a parsed transcript line, if any.
const json* line_content(const json& line) {
  const json* message = json_member(line, "message");
  return message ? json_member(*message, "content") : nullptr;
}

// "You" / "Assistant" for the person's and the assistant's lines; none otherwise.
std::optional<std::string_view> line_speaker(const json& line) {
  std::optional<std::string_view> type = json_string_view(line, "type");
  if (type == "user") return "You";
  if (type == "assistant") return "Assistant";
  return std::nullopt;
}

// The tag pairs whose blocks are injected by the agent, not said by anyone.
struct TagPair {
  std::string_view open;
  std::string_view close;
};
constexpr std::array<TagPair, 4> kInjectedTags = {{
    {"<system-reminder>", "</system-reminder>"},
    {"<command-name>", "</command-name>"},
    {"<command-message>", "</command-message>"},
    {"<local-command-stdout>", "</local-command-stdout>"},
}};

std::string remove_tagged_blocks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Where each opening tag next occurs at or after `from`; refreshed only when
  // passed, so a text with many blocks is not searched again from the start.
  std::array<size_t, kInjectedTags.size()> next_open{};
  for (size_t t = 0; t < kInjectedTags.size(); t++) next_open[t] = text.find(kInjectedTags[t].open);
  size_t from = 0;
  while (true) {
    size_t best = std::string_view::npos;
    size_t which = 0;
    for (size_t t = 0; t < kInjectedTags.size(); t++) {
      if (next_open[t] != std::string_view::npos && next_open[t] < from)
        next_open[t] = text.find(kInjectedTags[t].open, from);
      if (next_open[t] < best) {
        best = next_open[t];
        which = t;
      }
    }
    if (best == std::string_view::npos) break;
    out.append(text.substr(from, best - from));
    size_t after_open = best + kInjectedTags[which].open.size();
    size_t close = text.find(kInjectedTags[which].close, after_open);
    if (close == std::string_view::npos) {
      from = best;  // an unclosed block is kept, tag and all
      break;
    }
    from = close + kInjectedTags[which].close.size();
  }
  out.append(text.substr(from));
  return out;
}

// Drops the opening paragraph of a summary that starts a continued session;
// whether the text holds the summary's phrase.
bool remove_continuation_opening(std::string& text) {
  size_t at = text.find(kContinuedPhrase);
  if (at == std::string::npos) return false;
  size_t blank = text.find("\n\n", at);
  if (blank != std::string::npos) text.erase(at, blank + 2 - at);
  return true;
}

std::string collapse_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int run = 0;
  for (char c : text) {
    run = c == '\n' ? run + 1 : 0;
    if (run <= 2) out.push_back(c);
  }
  return out;
}

// Keeps the last 400,000 characters from the first turn header in them.
// `cut_before`: text before `text` was already left out.
std::string clip_history(std::string text, bool cut_before = false) {
  if (!cut_before && char_count(text) <= kHistoryMaxChars) return text;
  std::string_view tail = last_chars(text, kHistoryMaxChars);
  size_t header = tail.find("\nYou:\n");
  if (header == std::string_view::npos) header = tail.find("\nAssistant:\n");
  if (header != std::string_view::npos) tail = tail.substr(header + 1);
  std::string out(kOmittedNotice);
  out.append(tail);
  return out;
}

// The text of one line for the history: its said text and the tools it used.
std::string history_line_text(const json& line) {
  const json* content = line_content(line);
  if (!content) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::string out;
  bool first = true;
  for (const json& block : *content) {
    std::optional<std::string_view> type = json_string_view(block, "type");
    std::string part;
    if (type == "text") {
      std::optional<std::string_view> text = json_string_view(block, "text");
      if (!text) continue;
      part = *text;
    } else if (type == "tool_use") {
      std::optional<std::string_view> name = json_string_view(block, "name");
      if (!name) continue;
      part = "[used " + std::string(*name) + "]";
    } else {
      continue;
    }
    if (!first) out.push_back('\n');
    out += part;
    first = false;
  }
  return out;
}

TranscriptBlock stopped_block() {
  TranscriptBlock b;
  b.kind = TranscriptBlockKind::STOPPED;
  return b;
}

TranscriptBlock text_block(TranscriptBlockKind kind, std::string text) {
  TranscriptBlock b;
  b.kind = kind;
  b.text = std::move(text);
  return b;
}

// Said text, or a stop when the person interrupted; none when blank.
std::optional<TranscriptBlock> said_or_stopped(const std::string& text) {
  if (contains(text, kInterrupted)) return stopped_block();
  if (trim_unicode(text).empty()) return std::nullopt;
  return text_block(TranscriptBlockKind::SAID, text);
}

// A transcript's text for the index, a line's turn at a time. Each piece is
// what the line adds to the whole text: its speaker's header and its text,
// with the blocks the agent injected into that message removed, the opening
// of a continued session's summary dropped (the first time it is met) and
// runs of line feeds collapsed. An injected block lies within one message;
// an opening tag and a closing tag in two different messages (a person
// writing about the tags) do not make everything between them disappear.
class ClaudeHistory : public LineHistory {
 public:
  using LineHistory::LineHistory;

  std::optional<std::string_view> next() override {
    while (std::optional<std::string_view> line = lines_.next()) {
      std::optional<json> v = parse_json_lossy(*line);
      if (!v) continue;
      std::optional<std::string_view> speaker = line_speaker(*v);
      if (!speaker) continue;
      std::string said = history_line_text(*v);
      std::string_view trimmed = trim_unicode(said);
      if (trimmed.empty()) continue;
      piece_.clear();
      put_turn(piece_, *speaker, trimmed);
      piece_.append("\n\n");
      if (piece_.find('<') != std::string::npos) piece_ = remove_tagged_blocks(piece_);
      if (!continued_) continued_ = remove_continuation_opening(piece_);
      if (piece_.find("\n\n\n") != std::string::npos) piece_ = collapse_line_feeds(piece_);
      spoken(*speaker, piece_);
      return std::string_view(piece_);
    }
    return std::nullopt;
  }

 private:
  std::string piece_;
  bool continued_ = false;
};

}  // namespace

std::vector<std::string> collect_paths(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : list_folder(folder)) {
    std::string path = join_path(folder, name);
    if (is_folder(path)) out.push_back(std::move(path));
  }
  return out;
}

std::optional<std::string> first_existing_path(const std::vector<std::string>& folders,
                                               const std::string& name) {
  for (const std::string& folder : folders) {
    std::string path = join_path(folder, name);
    if (is_regular_file(path)) return path;
  }
  return std::nullopt;
}

std::vector<TranscriptRoot> claude_transcript_roots() {
  std::vector<TranscriptRoot> roots;
  std::optional<std::string> home = home_dir();
  if (!home) return roots;
  std::string code = join_path(*home, ".claude/projects");
  if (is_folder(code)) roots.push_back({code, "claude-code"});
  if (std::optional<std::string> claude = claude_app_folder()) {
    for (const std::string& d : folders_below(join_path(*claude, "local-agent-mode-sessions"), 3)) {
      std::string projects = join_path(d, ".claude/projects");
      if (is_folder(projects)) roots.push_back({projects, "cowork"});
    }
  }
  return roots;
}

bool preferred_copy(int64_t mtime_ms, std::string_view path, int64_t other_mtime_ms,
                    std::string_view other_path) {
  if (mtime_ms != other_mtime_ms) return mtime_ms > other_mtime_ms;
  return path < other_path;
}

std::optional<std::string> transcript_path(const std::string& session_id) {
  if (!is_valid_session_id(session_id)) return std::nullopt;
  std::string name = session_id + ".jsonl";
  std::optional<std::string> best;
  int64_t best_mtime = 0;
  for (const TranscriptRoot& root : claude_transcript_roots()) {
    for (const std::string& folder : collect_paths(root.folder)) {
      std::string path = join_path(folder, name);
      std::optional<FileInfo> fi = file_info(path, true);
      if (!fi || !fi->is_regular) continue;
      if (!best || preferred_copy(fi->mtime_ms, sanitize_utf8(path), best_mtime,
                                  sanitize_utf8(*best))) {
        best = std::move(path);
        best_mtime = fi->mtime_ms;
      }
    }
  }
  return best;
}

std::vector<TranscriptRoot> project_folders(const std::vector<TranscriptRoot>& roots) {
  std::vector<TranscriptRoot> out;
  for (const TranscriptRoot& root : roots)
    for (std::string& folder : collect_paths(root.folder))
      out.push_back({std::move(folder), root.source});
  return out;
}

namespace {

// What the person asked on a line of theirs, for a transcript without a title:
// the text they wrote (blocks the agent injected removed), none for another
// kind of line, a sub-agent's, the agent's own notes (isMeta), a tool's
// result, an interruption or a continued session's summary.
std::optional<std::string> person_prompt(std::string_view line) {
  std::optional<json> v = parse_json_lossy(line);
  if (!v || line_speaker(*v) != "You") return std::nullopt;
  if (json_bool(*v, "isSidechain") == true || json_bool(*v, "isMeta") == true) return std::nullopt;
  std::string said = history_line_text(*v);
  if (said.find('<') != std::string::npos) said = remove_tagged_blocks(said);
  std::string_view trimmed = trim_unicode(said);
  if (trimmed.empty() || contains(trimmed, kInterrupted) || contains(trimmed, kContinuedPhrase))
    return std::nullopt;
  return std::string(trimmed);
}

// Whether the transcript holds a title line (its title is not its first prompt).
bool has_title_line(const std::string& path) {
  LineReader lines(path);
  while (std::optional<std::string_view> line = lines.next())
    if (contains(*line, "\"ai-title\"") || contains(*line, "\"custom-title\"")) return true;
  return false;
}

}  // namespace

std::string claude_digest_stamp(std::string_view file_stamp) {
  // The digest's form: rows kept before untitled transcripts were titled by
  // their first prompt are read again once.
  return std::string(file_stamp) + "/p";
}

std::optional<WorkItem> digest_transcript(const std::string& path, const std::string& source) {
  LineReader lines(path);
  if (!lines.ok()) return std::nullopt;

  WorkItem item;
  item.session_id = file_stem(base_name(path));
  item.source = source;
  bool project_known = false;
  std::optional<std::string> first_prompt;
  std::vector<int64_t> times;
  constexpr std::string_view kTimestampKey = "\"timestamp\":\"";

  while (std::optional<std::string_view> line = lines.next()) {
    // The person's lines are counted and timed by text tests alone: parsing
    // every line of a large transcript would cost far more than reading it.
    if (contains(*line, "\"type\":\"user\"") || contains(*line, "\"type\": \"user\"")) {
      item.turns++;
      size_t at = line->find(kTimestampKey);
      if (at != std::string_view::npos && line->size() - (at + kTimestampKey.size()) >= 19) {
        // A time outside the years a conversation can have is no time.
        std::optional<int64_t> t = rfc3339_ms(line->substr(at + kTimestampKey.size(), 19));
        if (t && known_time_ms(*t) != 0) times.push_back(*t);
      }
      if (!first_prompt) first_prompt = person_prompt(*line);
    }
    bool titled = contains(*line, "\"ai-title\"") || contains(*line, "\"custom-title\"") ||
                  contains(*line, "\"last-prompt\"");
    if (!titled && (project_known || !contains(*line, "\"cwd\""))) continue;
    std::optional<json> v = parse_json_lossy(*line);
    if (!v) continue;

    if (std::optional<std::string_view> custom = json_string_view(*v, "customTitle")) {
      item.title = shorten(*custom, kTitleChars);
    } else if (item.title.empty()) {
      if (std::optional<std::string_view> ai = json_string_view(*v, "aiTitle"))
        item.title = shorten(*ai, kTitleChars);
    }
    if (std::optional<std::string_view> prompt = json_string_view(*v, "lastPrompt"))
      item.last_prompt = shorten(*prompt, kLastPromptChars);
    if (!project_known) {
      std::optional<std::string_view> cwd = json_string_view(*v, "cwd");
      if (cwd && !is_sandbox_cwd(*cwd)) {
        project_known = true;
        item.project = std::string(*cwd);
        item.project_name = last_path_component(*cwd);
      }
    }
    if (item.branch.empty()) {
      if (std::optional<std::string_view> branch = json_string_view(*v, "gitBranch"))
        item.branch = std::string(*branch);
    }
  }

  // Without a title or last-prompt line (yet), the transcript is titled by
  // what the person first asked, as a Codex session is; one where the person
  // asked nothing has nothing to list it by.
  if (item.title.empty() && item.last_prompt.empty() && first_prompt)
    item.title = first_words(*first_prompt, kTitleChars);
  std::sort(times.begin(), times.end());
  item.ended_at = times.empty() ? known_time_ms(lines.info().mtime_ms) : times.back();
  item.started_at = times.empty() ? 0 : times.front();
  item.active_minutes = active_minutes_of(times, kClaudeGapLimitMs);
  return item;
}

std::vector<WorkItem> digest_folder(Db* db, const std::string& folder, const std::string& source,
                                    std::vector<std::string>& seen,
                                    std::vector<std::pair<int64_t, std::string>>* files) {
  struct Entry {
    std::string path, key, stamp;
    int64_t mtime = 0, size = 0;
    uint64_t bytes = 0;
    std::optional<WorkItem> item;
    bool cached = false;
  };
  std::vector<Entry> entries;
  std::optional<DigestStatements> cache;
  std::optional<ReadTxn> lookups;  // one lock for the folder's lookups
  if (db) {
    cache.emplace(*db);
    lookups.emplace(*db);
  }
  int64_t now = unix_now_ns();
  for (const std::string& name : list_folder(folder)) {
    if (file_extension(name) != "jsonl") continue;
    std::string path = join_path(folder, name);
    std::optional<FileInfo> fi = file_info(path, true);
    if (!fi) continue;
    Entry e;
    e.key = sanitize_utf8(path);
    e.path = std::move(path);
    seen.push_back(e.key);
    e.mtime = fi->mtime_ms;
    e.size = static_cast<int64_t>(fi->size);
    e.stamp = file_stamp(*fi, now);
    e.bytes = fi->size;
    if (cache) {
      if (std::optional<WorkItem> cached =
              cache->lookup(e.key, e.mtime, e.size, claude_digest_stamp(e.stamp))) {
        cached->source = source;
        e.item = std::move(*cached);
        e.cached = true;
      }
    }
    entries.push_back(std::move(e));
  }
  lookups.reset();
  // The files that moved are read side by side; the index is written here.
  std::vector<size_t> to_read;
  for (size_t i = 0; i < entries.size(); i++)
    if (!entries[i].cached) to_read.push_back(i);
  parallel_each(to_read.size(), [&](size_t k) {
    Entry& e = entries[to_read[k]];
    e.item = digest_transcript(e.path, source);
  });
  std::vector<WorkItem> items;
  // The folder's new rows in one transaction: one commit, not two per file.
  std::optional<WriteTxn> stores;
  if (cache && to_read.size() > 1) stores.emplace(*db);
  for (Entry& e : entries) {
    if (!e.item) continue;
    if (cache && !e.cached)
      cache->store(e.key, e.mtime, e.size, *e.item, claude_digest_stamp(e.stamp));
    // The stamp of the listing, not of the read: a change made meanwhile
    // shows as a stamp that moved at the next listing.
    e.item->source_stamp = std::move(e.stamp);
    e.item->source_bytes = e.bytes;
    items.push_back(std::move(*e.item));
    if (files) files->emplace_back(e.mtime, e.key);
  }
  if (stores && stores->ok()) stores->commit();
  return items;
}

std::map<std::string, std::string> claude_desktop_titles() {
  std::map<std::string, std::string> titles;
  std::optional<std::string> claude = claude_app_folder();
  if (!claude) return titles;
  for (const std::string& folder : folders_below(join_path(*claude, "claude-code-sessions"), 2)) {
    for (const std::string& name : list_folder(folder)) {
      if (file_extension(name) != "json") continue;
      std::optional<std::string> text = read_small_file(join_path(folder, name));
      if (!text) continue;
      std::optional<json> v = parse_json_lossy(*text);
      if (!v) continue;
      std::optional<std::string> id = json_string(*v, "cliSessionId");
      std::optional<std::string> title = json_string(*v, "title");
      if (id && title && !trim_unicode(*title).empty()) titles[*id] = *title;
    }
  }
  return titles;
}

std::vector<WorkItem> scan_claude_transcripts(size_t limit, Db* index) {
  std::map<std::string, std::string> desktop_titles = claude_desktop_titles();
  std::optional<Db> own;
  if (!index && (own = open_index())) index = &*own;
  Db* cache = index;

  std::vector<WorkItem> items;
  std::vector<std::string> seen;
  // A session id found in two project folders is one conversation: only its
  // preferred copy is listed (see preferred_copy).
  std::vector<WorkItem> found;
  std::vector<std::pair<int64_t, std::string>> files;
  for (const TranscriptRoot& folder : project_folders(claude_transcript_roots()))
    for (WorkItem& item : digest_folder(cache, folder.folder, folder.source, seen, &files))
      found.push_back(std::move(item));
  std::vector<uint8_t> keep(found.size(), 1);
  {
    std::map<std::string_view, size_t> chosen;
    for (size_t i = 0; i < found.size(); i++) {
      auto [it, fresh] = chosen.try_emplace(found[i].session_id, i);
      if (fresh) continue;
      size_t other = it->second;
      bool better = preferred_copy(files[i].first, files[i].second, files[other].first,
                                   files[other].second);
      keep[better ? other : i] = 0;
      if (better) it->second = i;
    }
  }
  {
    // The desktop app may keep an agent session's only title in its own
    // file, so its titles apply before untitled transcripts are dropped.
    for (size_t i = 0; i < found.size(); i++) {
      if (!keep[i]) continue;
      WorkItem& item = found[i];
      if (item.source == "cowork") {
        auto it = desktop_titles.find(item.session_id);
        // A title made of the person's first prompt gives way to the
        // desktop's; one of the transcript's own, only to a longer one.
        if (it != desktop_titles.end() &&
            (item.title.empty() || it->second.size() > item.title.size() ||
             !has_title_line(files[i].second)))
          item.title = it->second;
      }
      if (!item.title.empty() || !item.last_prompt.empty()) items.push_back(std::move(item));
    }
  }

  if (cache) forget_stale_digests(*cache, seen);

  std::stable_sort(items.begin(), items.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.ended_at > b.ended_at; });
  if (items.size() > limit) items.resize(limit);
  return items;
}

std::unique_ptr<HistoryPieces> claude_history(const std::string& session_id) {
  return open_line_history<ClaudeHistory>(transcript_path(session_id));
}

std::optional<std::string> read_whole_work_history(const std::string& session_id) {
  std::unique_ptr<HistoryPieces> history = claude_history(session_id);
  if (!history) return std::nullopt;
  return join_pieces(*history);
}

std::optional<std::string> read_work_history(const std::string& session_id) {
  std::unique_ptr<HistoryPieces> history = claude_history(session_id);
  if (!history) return std::nullopt;
  // Only the tail is kept, so a transcript of any length is read in bounded
  // memory: pieces are dropped from the front while the rest holds the
  // 400,000 characters the text is cut to.
  std::deque<std::pair<std::string, size_t>> kept;  // piece, its characters
  size_t kept_chars = 0;
  bool dropped = false;
  while (std::optional<std::string_view> piece = history->next()) {
    size_t chars = char_count(*piece);
    kept.emplace_back(std::string(*piece), chars);
    kept_chars += chars;
    while (kept.size() > 1 && kept_chars - kept.front().second >= kHistoryMaxChars) {
      kept_chars -= kept.front().second;
      kept.pop_front();
      dropped = true;
    }
  }
  std::string text;
  for (const auto& [piece, chars] : kept) text.append(piece);
  return clip_history(std::move(text), dropped);
}

std::optional<TranscriptBlock> claude_block_text(const json& block) {
  std::optional<std::string_view> type = json_string_view(block, "type");
  if (!type) return std::nullopt;
  if (*type == "text") {
    return said_or_stopped(json_string(block, "text").value_or(""));
  }
  if (*type == "image") {
    return text_block(TranscriptBlockKind::SAID, std::string(kImageNote));
  }
  if (*type == "thinking") {
    std::optional<std::string> thinking = json_string(block, "thinking");
    if (!thinking || trim_unicode(*thinking).empty()) return std::nullopt;
    return text_block(TranscriptBlockKind::REASONING, std::move(*thinking));
  }
  if (*type == "tool_use") {
    TranscriptBlock b;
    b.kind = TranscriptBlockKind::TOOL_RUN;
    b.tool_name = json_string(block, "name").value_or("");
    const json* input = json_member(block, "input");
    b.input = input ? json_dump(*input) : std::string();
    return b;
  }
  if (*type == "tool_result") {
    TranscriptBlock b;
    b.kind = TranscriptBlockKind::TOOL_RESULT;
    b.tool_use_id = json_string(block, "tool_use_id").value_or("");
    std::string output;
    if (const json* content = json_member(block, "content")) {
      if (content->is_string()) {
        output = content->get<std::string>();
      } else if (content->is_array()) {
        bool first = true;
        for (const json& el : *content) {
          std::optional<std::string_view> t = json_string_view(el, "text");
          if (!t) continue;
          if (!first) output.push_back('\n');
          output.append(*t);
          first = false;
        }
      }
    }
    b.output = std::move(output);
    b.failed = json_bool(block, "is_error") == true;
    return b;
  }
  return std::nullopt;
}

std::optional<std::vector<TranscriptMessage>> read_claude_transcript(
    const std::string& session_id) {
  std::optional<std::string> path = transcript_path(session_id);
  if (!path) return std::nullopt;
  // Held whole as messages: only a transcript of a size that can be.
  LineReader lines(*path, kTranscriptMaxBytes);
  if (!lines.ok()) return std::nullopt;

  std::vector<TranscriptMessage> messages;
  while (std::optional<std::string_view> line = lines.next()) {
    std::optional<json> v = parse_json_lossy(*line);
    if (!v) continue;
    if (json_bool(*v, "isSidechain") == true) continue;
    std::optional<std::string_view> type = json_string_view(*v, "type");
    if (type != "user" && type != "assistant") continue;
    bool from_assistant = type == "assistant";

    std::vector<TranscriptBlock> blocks;
    const json* content = line_content(*v);
    if (content && content->is_string()) {
      if (std::optional<TranscriptBlock> b = said_or_stopped(content->get<std::string>()))
        blocks.push_back(std::move(*b));
    } else if (content && content->is_array()) {
      for (const json& block : *content)
        if (std::optional<TranscriptBlock> b = claude_block_text(block))
          blocks.push_back(std::move(*b));
    }
    if (blocks.empty()) continue;

    if (!messages.empty() && messages.back().from_assistant == from_assistant) {
      std::vector<TranscriptBlock>& into = messages.back().blocks;
      into.insert(into.end(), std::make_move_iterator(blocks.begin()),
                  std::make_move_iterator(blocks.end()));
    } else {
      messages.push_back(TranscriptMessage{std::move(blocks), from_assistant});
    }
  }
  if (messages.empty()) return std::nullopt;
  return messages;
}

}  // namespace vorn
