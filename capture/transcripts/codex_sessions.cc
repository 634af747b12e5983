#include "capture/transcripts/codex_sessions.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/files/folders.h"
#include "base/json/json_util.h"
#include "base/json/lossy_json.h"
#include "base/text/utf8.h"
#include "capture/transcripts/parallel_each.h"
#include "capture/transcripts/transcript_digest.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/transcript_text.h"
#include "index/index_db.h"

namespace vorn {

namespace {

constexpr int kMaxDepth = 3;
constexpr int64_t kCodexGapLimitMs = 300000;
constexpr size_t kTitleChars = 90;
constexpr size_t kLastPromptChars = 160;
// Below this an integer timestamp counts as seconds, from it on as milliseconds.
constexpr int64_t kSecondsBelow = 100000000000;

// A field of the line, looked up at the top level and, when the top level does
// not have it at all, inside "payload".
const json* top_or_payload(const json& line, std::string_view key) {
  if (const json* v = json_member(line, key)) return v;
  if (const json* payload = json_member(line, "payload")) return json_member(*payload, key);
  return nullptr;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What each file gave when it was last read, keyed by path and checked against
// its size and time: Codex files are only ever appended to, and the usage-limit
// monitor lists them every 90 s.
struct Remembered {
  int64_t mtime_ms = 0;
  uint64_t size = 0;
  std::string stamp;
  std::optional<WorkItem> item;
};

std::mutex& memory_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Remembered>& memory() {
  static std::map<std::string, Remembered> m;
  return m;
}

// What a file gave, as the index keeps it in codex_digest (a listing in a
// fresh process, such as each indexing pass of a short-lived tool, then reads
// no file that did not move). Statements prepared once per listing.
class DigestTable {
 public:
  explicit DigestTable(Db& db)
      : db_(db),
        stamps_(db),
        lookup_(db.prepare(
            "SELECT d.item, d.session_id, d.project, d.project_name, d.title, d.last_prompt, "
            "d.branch, d.ended_at, d.turns, d.active_minutes "
            "FROM codex_digest d JOIN file_stamps s ON s.path = d.path "
            "WHERE d.path = ?1 AND d.mtime = ?2 AND d.size = ?3 AND s.stamp = ?4")),
        store_(db.prepare(
            "INSERT INTO codex_digest (path, mtime, size, item, session_id, project, "
            "project_name, title, last_prompt, branch, ended_at, turns, active_minutes) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
            "ON CONFLICT(path) DO UPDATE SET mtime = excluded.mtime, size = excluded.size, "
            "item = excluded.item, session_id = excluded.session_id, "
            "project = excluded.project, project_name = excluded.project_name, "
            "title = excluded.title, last_prompt = excluded.last_prompt, "
            "branch = excluded.branch, ended_at = excluded.ended_at, turns = excluded.turns, "
            "active_minutes = excluded.active_minutes")) {}

  // The remembered result (an item, or none for a file without one); none at
  // all when there is no matching row.
  std::optional<std::optional<WorkItem>> lookup(const std::string& path, int64_t mtime,
                                                uint64_t size, const std::string& stamp) {
    lookup_.reset();
    lookup_.bind(1, path).bind(2, mtime).bind(3, static_cast<int64_t>(size)).bind(4, stamp);
    if (!lookup_.next()) return std::nullopt;
    WorkItem item;
    if (!read_digest_texts(lookup_, 1, item) || lookup_.column_type(6) != SQLITE_TEXT)
      return std::nullopt;
    std::optional<WorkItem> out;
    if (lookup_.int64(0) != 0) {
      item.branch = lookup_.text(6);
      item.source = "codex";
      item.ended_at = lookup_.int64(7);
      item.turns = static_cast<int32_t>(lookup_.int64(8));
      item.active_minutes = static_cast<int32_t>(lookup_.int64(9));
      out = std::move(item);
    }
    lookup_.reset();
    return out;
  }

  void store(const std::string& path, int64_t mtime, uint64_t size, const std::string& stamp,
             const std::optional<WorkItem>& item) {
    if (!txn_) txn_.emplace(db_);  // one transaction for a listing's writes
    stamps_.store(path, stamp);
    WorkItem none;
    const WorkItem& i = item ? *item : none;
    store_.reset();
    store_.bind(1, path)
        .bind(2, mtime)
        .bind(3, static_cast<int64_t>(size))
        .bind(4, item ? 1 : 0)
        .bind(5, i.session_id)
        .bind(6, i.project)
        .bind(7, i.project_name)
        .bind(8, i.title)
        .bind(9, i.last_prompt)
        .bind(10, i.branch)
        .bind(11, i.ended_at)
        .bind(12, i.turns)
        .bind(13, i.active_minutes);
    store_.run();
  }

  Db& db() { return db_; }

  // Drops the rows of files that are gone; then commits what was stored.
  void finish(const std::vector<CodexFile>& files) {
    forget_gone(files);
    commit();
  }

  // Commits what was stored; the statements are done with.
  void commit() {
    lookup_ = Stmt();
    store_ = Stmt();
    stamps_ = FileStamps();
    if (txn_ && txn_->ok()) txn_->commit();
    txn_.reset();
  }

 private:
  void forget_gone(const std::vector<CodexFile>& files) {
    std::set<std::string_view> present;
    for (const CodexFile& f : files) present.insert(f.path);
    std::vector<std::string> gone;
    {
      Stmt all = db_.prepare("SELECT path FROM codex_digest");
      while (all.next())
        if (!present.contains(all.text_view(0))) gone.push_back(all.text(0));
    }
    if (!gone.empty()) {
      if (!txn_) txn_.emplace(db_);
      Stmt del = db_.prepare("DELETE FROM codex_digest WHERE path = ?1");
      Stmt del_stamp = db_.prepare("DELETE FROM file_stamps WHERE path = ?1");
      for (const std::string& path : gone) {
        del.reset();
        del.bind(1, path);
        del.run();
        del_stamp.reset();
        del_stamp.bind(1, path);
        del_stamp.run();
      }
    }
  }

  Db& db_;
  FileStamps stamps_;
  Stmt lookup_, store_;
  std::optional<WriteTxn> txn_;
};

// What a file's content is judged by: its size, times and inode, or for a
// link, those of the file it points at. None when a link leads nowhere.
std::optional<FileInfo> content_key(const CodexFile& file) {
  if (file.is_link) return file_info(file.path, true);
  FileInfo fi;
  fi.mtime_ms = file.mtime_ms;
  fi.size = file.size;
  fi.change_ns = file.change_ns;
  fi.inode = file.inode;
  return fi;
}

// What the file gave when it was last read, from this process's memory or
// the index; none when it has moved since (or was never read).
std::optional<Remembered> remembered(const CodexFile& file, const FileInfo& key,
                                     const std::string& stamp, DigestTable* table) {
  {
    std::lock_guard<std::mutex> lock(memory_mutex());
    auto it = memory().find(file.path);
    if (it != memory().end() && it->second.stamp == stamp) return it->second;
  }
  if (!table) return std::nullopt;
  std::optional<std::optional<WorkItem>> stored =
      table->lookup(file.path, key.mtime_ms, key.size, stamp);
  if (!stored) return std::nullopt;
  Remembered r{key.mtime_ms, key.size, stamp, std::move(*stored)};
  std::lock_guard<std::mutex> lock(memory_mutex());
  memory()[file.path] = r;
  return r;
}

void remember(const CodexFile& file, const Remembered& r, DigestTable* table) {
  if (table) table->store(file.path, r.mtime_ms, r.size, r.stamp, r.item);
  std::lock_guard<std::mutex> lock(memory_mutex());
  memory()[file.path] = r;
}

// Where each session id was found by the latest walk of the folder: the
// indexing pass reads sessions one id at a time right after listing them, and
// walking the whole tree for each id made a first pass quadratic.
std::map<std::string, std::string>& paths_by_id() {
  static std::map<std::string, std::string> m;
  return m;
}

// When that walk ended (steady clock). An id it did not see within a few
// seconds is not looked for again: the pass asks for every listed id that no
// other reader knows, Claude and Cursor ones included.
struct LastWalk {
  std::string root;
  std::chrono::steady_clock::time_point at;
};
LastWalk& last_walk() {
  static LastWalk w;
  return w;
}
constexpr std::chrono::seconds kWalkFresh{10};

// What each file gives: what is remembered of the files that did not move,
// the others read side by side and what they gave remembered.
std::vector<Remembered> digest_files(const std::vector<CodexFile>& files, DigestTable* t) {
  std::vector<Remembered> found(files.size());
  std::vector<size_t> to_read;
  int64_t now = unix_now_ns();
  {
    std::optional<ReadTxn> lookups;  // one lock for all of them
    if (t) lookups.emplace(t->db());
    for (size_t i = 0; i < files.size(); i++) {
      std::optional<FileInfo> key = content_key(files[i]);
      if (!key) continue;  // a dangling link gives nothing
      std::string stamp = file_stamp(*key, now);
      if (std::optional<Remembered> r = remembered(files[i], *key, stamp, t)) {
        found[i] = std::move(*r);
      } else {
        found[i] = Remembered{key->mtime_ms, key->size, std::move(stamp), std::nullopt};
        to_read.push_back(i);
      }
    }
  }
  parallel_each(to_read.size(), [&](size_t k) {
    size_t i = to_read[k];
    found[i].item = digest_codex_session(files[i].path, files[i].mtime_ms);
  });
  for (size_t i : to_read) remember(files[i], found[i], t);
  // The stamp of the listing, not of the read (see digest_folder).
  for (Remembered& r : found) {
    if (!r.item) continue;
    r.item->source_stamp = r.stamp;
    r.item->source_bytes = r.size;
  }
  return found;
}

// Every session file, remembering where each id was found first.
std::vector<CodexFile> walk_sessions(const std::string& root) {
  std::vector<CodexFile> files;
  collect_codex_files(root, 0, files);
  std::map<std::string, std::string> by_id;
  for (const CodexFile& f : files) by_id.emplace(file_stem(base_name(f.path)), f.path);
  std::lock_guard<std::mutex> lock(memory_mutex());
  paths_by_id() = std::move(by_id);
  last_walk() = LastWalk{root, std::chrono::steady_clock::now()};
  return files;
}

// Drops what is remembered of files that are gone.
void forget_missing(const std::vector<CodexFile>& files) {
  std::set<std::string_view> present;
  for (const CodexFile& f : files) present.insert(f.path);
  std::lock_guard<std::mutex> lock(memory_mutex());
  for (auto it = memory().begin(); it != memory().end();) {
    if (present.contains(it->first))
      ++it;
    else
      it = memory().erase(it);
  }
}

}  // namespace

std::optional<std::string> codex_sessions_root() {
  std::optional<std::string> home = home_dir();
  if (!home) return std::nullopt;
  std::string root = join_path(*home, ".codex/sessions");
  if (!is_folder(root)) return std::nullopt;
  return root;
}

void collect_codex_files(const std::string& folder, int depth, std::vector<CodexFile>& out) {
  if (depth > kMaxDepth) return;
  for (const std::string& name : list_folder(folder)) {
    std::string path = join_path(folder, name);
    std::optional<FileInfo> fi = file_info(path, false);
    if (!fi) continue;
    if (fi->is_folder) {
      collect_codex_files(path, depth + 1, out);
    } else if (file_extension(name) == "jsonl") {
      bool is_link = !fi->is_regular;
      out.push_back(
          CodexFile{std::move(path), fi->mtime_ms, fi->size, is_link, fi->change_ns, fi->inode});
    }
  }
}

std::optional<WorkItem> digest_codex_session(const std::string& path, int64_t mtime_ms) {
  LineReader lines(path);
  if (!lines.ok()) return std::nullopt;

  std::string project;
  std::vector<int64_t> times;
  int32_t prompts = 0;
  std::string first_prompt, last_prompt;
  while (std::optional<std::string_view> line = lines.next()) {
    std::optional<json> v = parse_json_lossy(*line);
    if (!v) continue;
    if (project.empty()) {
      const json* cwd = top_or_payload(*v, "cwd");
      if (cwd && cwd->is_string()) project = cwd->get<std::string>();
    }
    // A time outside the years a conversation can have is no time.
    if (const json* ts = json_member(*v, "timestamp")) {
      if (ts->is_string()) {
        std::optional<int64_t> t = rfc3339_ms(ts->get_ref<const std::string&>());
        if (t && known_time_ms(*t) != 0) times.push_back(*t);
      } else if (ts->is_number_integer()) {
        std::optional<int64_t> n = json_int(*v, "timestamp");
        if (n && *n >= kSecondsBelow && known_time_ms(*n) != 0)
          times.push_back(*n);
        else if (n && *n > 0 && *n < kSecondsBelow)
          times.push_back(*n * 1000);
      }
    }
    const json* role = top_or_payload(*v, "role");
    if (!role || !role->is_string() || role->get_ref<const std::string&>() != "user") continue;
    std::string text = content_text(top_or_payload(*v, "content"));
    if (trim_unicode(text).empty() || is_context_block(text)) continue;
    if (prompts < INT32_MAX) prompts++;
    if (prompts == 1) first_prompt = text;
    last_prompt = std::move(text);
  }
  if (prompts == 0) return std::nullopt;

  std::sort(times.begin(), times.end());
  WorkItem item;
  item.session_id = file_stem(base_name(path));
  item.project = project;
  item.project_name = last_path_component(project);
  item.title = first_words(first_prompt, kTitleChars);
  item.last_prompt = first_words(last_prompt, kLastPromptChars);
  item.source = "codex";
  item.ended_at = times.empty() ? known_time_ms(mtime_ms) : times.back();
  item.started_at = times.empty() ? 0 : times.front();
  item.turns = prompts;
  item.active_minutes = active_minutes_of(times, kCodexGapLimitMs);
  return item;
}

std::vector<WorkItem> scan_codex_sessions(size_t limit, Db* index) {
  std::vector<WorkItem> items;
  std::optional<std::string> root = codex_sessions_root();
  if (!root) return items;
  std::vector<CodexFile> files = walk_sessions(*root);
  forget_missing(files);
  std::optional<Db> own;
  if (!index && (own = open_index())) index = &*own;
  std::optional<DigestTable> table;
  if (index && index->has_extension) table.emplace(*index);
  DigestTable* t = table ? &*table : nullptr;
  std::vector<CodexFile> all = files;
  std::stable_sort(files.begin(), files.end(),
                   [](const CodexFile& a, const CodexFile& b) { return a.mtime_ms > b.mtime_ms; });
  if (files.size() > limit) files.resize(limit);
  for (Remembered& r : digest_files(files, t))
    if (r.item) items.push_back(std::move(*r.item));
  if (table) table->finish(all);
  std::stable_sort(items.begin(), items.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.ended_at > b.ended_at; });
  return items;
}

std::vector<std::optional<WorkItem>> digest_codex_files(const std::vector<CodexFile>& files,
                                                        Db* index) {
  std::optional<DigestTable> table;
  if (index && index->has_extension) table.emplace(*index);
  std::vector<Remembered> found = digest_files(files, table ? &*table : nullptr);
  if (table) table->commit();
  std::vector<std::optional<WorkItem>> items;
  items.reserve(found.size());
  for (Remembered& r : found) items.push_back(std::move(r.item));
  return items;
}

namespace {

// A session's text for the index, a message at a time: "You:" or
// "Assistant:" and the message's text, the pieces after the first preceded
// by a blank line.
class CodexHistory : public LineHistory {
 public:
  using LineHistory::LineHistory;

  std::optional<std::string_view> next() override {
    while (std::optional<std::string_view> line = lines_.next()) {
      std::optional<json> v = parse_json_lossy(*line);
      if (!v) continue;
      const json* payload = json_member(*v, "payload");
      const json& message = payload ? *payload : *v;
      std::optional<std::string_view> role = json_string_view(message, "role");
      std::string_view speaker;
      if (role == "user")
        speaker = "You";
      else if (role == "assistant")
        speaker = "Assistant";
      else
        continue;
      std::string said = content_text(json_member(message, "content"));
      std::string_view trimmed = trim_unicode(said);
      if (trimmed.empty()) continue;
      if (speaker == "You" && is_context_block(trimmed)) continue;
      piece_.assign(any_ ? "\n\n" : "");
      put_turn(piece_, speaker, trimmed);
      any_ = true;
      spoken(speaker, piece_);
      return std::string_view(piece_);
    }
    return std::nullopt;
  }

 private:
  std::string piece_;
  bool any_ = false;
};

// The file of a session id: where the latest walk found it, else found by a
// new walk; none for an id no file has.
std::optional<std::string> codex_session_path(const std::string& session_id) {
  if (!is_valid_session_id(session_id)) return std::nullopt;
  std::optional<std::string> root = codex_sessions_root();
  if (!root) return std::nullopt;
  std::optional<std::string> path;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(memory_mutex());
    auto it = paths_by_id().find(session_id);
    if (it != paths_by_id().end() && last_walk().root == *root) path = it->second;
    fresh =
        last_walk().root == *root && std::chrono::steady_clock::now() - last_walk().at < kWalkFresh;
  }
  if (!path && fresh) return std::nullopt;
  // A remembered place is used while a file is still there; otherwise (or for
  // an id the last walk did not see) the folder is walked again.
  if (!path || !file_info(*path, false)) {
    path.reset();
    for (const CodexFile& f : walk_sessions(*root)) {
      if (file_stem(base_name(f.path)) == session_id) {
        path = f.path;
        break;
      }
    }
  }
  return path;
}

}  // namespace

std::unique_ptr<HistoryPieces> codex_history(const std::string& session_id) {
  return open_line_history<CodexHistory>(codex_session_path(session_id));
}

std::optional<std::string> read_codex_session(const std::string& session_id) {
  std::unique_ptr<HistoryPieces> history = codex_history(session_id);
  if (!history) return std::nullopt;
  std::string text = join_pieces(*history);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace vorn
