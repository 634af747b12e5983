/*
 * Builds a throwaway home directory holding three kinds of chat transcripts sized to a requested
 * total: JSONL files under .claude/projects (60% of the bytes), JSONL files under .codex/sessions
 * (30%), and SQLite state.vscdb databases under .config/Cursor/User (10%). Every random choice
 * comes from one Gen with a fixed seed, so a given spec yields the same home on the same build;
 * any extra draw shifts every value after it. In uniform mode text is drawn evenly from a short
 * word list. In realistic mode Gen builds a Vocabulary with Zipf-like weights and mixes in names,
 * paths, phrases and code. Files get their last timestamp as mtime, and the byte counts come back
 * in SyntheticHomeStats.
 */
#include "bench/capture/synthetic_home.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/files/folders.h"
#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"

namespace vorn::bench {

namespace {

// Word list for uniform mode. Words are drawn from it with equal chance.
constexpr const char* kWords[] = {
    "the",     "config",   "loader",   "fails",   "when",    "parsing", "nested", "keys",
    "add",     "a",        "test",     "for",     "retry",   "logic",   "in",     "client",
    "why",     "does",     "build",    "break",   "on",      "arm64",   "fix",    "race",
    "between", "writer",   "and",      "reader",  "cache",   "is",      "stale",  "after",
    "deploy",  "rename",   "function", "module",  "handler", "returns", "null",   "error",
    "migrate", "schema",   "index",    "query",   "slow",    "because", "of",     "full",
    "scan",    "refactor", "into",     "smaller", "pieces",  "update",  "docs",   "readme",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// The realistic mode's most common words, most common first: English words
// at the head of its frequency list, then the words of a programmer's day.
constexpr const char* kEnglish[] = {
    "the",    "to",      "of",     "and",     "a",       "in",    "is",   "it",   "that",
    "for",    "this",    "you",    "with",    "on",      "be",    "as",   "not",  "we",
    "are",    "can",     "if",     "or",      "at",      "so",    "but",  "from", "by",
    "an",     "have",    "i",      "will",    "was",     "do",    "all",  "what", "there",
    "should", "which",   "when",   "use",     "would",   "one",   "then", "no",   "just",
    "now",    "so",      "more",   "has",     "here",    "need",  "also", "like", "how",
    "only",   "out",     "up",     "get",     "make",    "want",  "see",  "let",  "any",
    "each",   "into",    "other",  "them",    "they",    "some",  "its",  "our",  "than",
    "me",     "been",    "same",   "still",   "why",     "where", "does", "did",  "way",
    "new",    "first",   "after",  "before",  "because", "could", "my",   "your", "two",
    "over",   "because", "again",  "instead", "without", "every", "both", "much", "look",
    "think",  "right",   "change", "work",    "sure",    "well",  "call", "run",  "keep",
    "done",   "case",    "thing",  "back",    "time",    "part",  "know", "good", "last",
    "old",    "next",    "few"};
// Fed into the vocabulary in this order, one at every ninth slot. Repeats such as "render",
// "callback" and "template" are dropped by the vocabulary's duplicate check.
constexpr const char* kTech[] = {
    "file",         "test",       "code",         "function",    "error",        "data",
    "value",        "type",       "line",         "name",        "change",       "build",
    "config",       "path",       "version",      "update",      "server",       "request",
    "issue",        "output",     "input",        "list",        "string",       "return",
    "class",        "method",     "user",         "table",       "query",        "index",
    "cache",        "state",      "event",        "module",      "field",        "object",
    "result",       "check",      "default",      "option",      "branch",       "commit",
    "script",       "project",    "service",      "client",      "message",      "response",
    "handler",      "process",    "thread",       "memory",      "schema",       "key",
    "log",          "api",        "page",         "component",   "import",       "export",
    "package",      "library",    "command",      "argument",    "parameter",    "loop",
    "array",        "map",        "set",          "null",        "false",        "true",
    "async",        "await",      "promise",      "callback",    "token",        "session",
    "login",        "auth",       "password",     "timeout",     "retry",        "connection",
    "socket",       "database",   "migration",    "record",      "row",          "column",
    "loader",       "parser",     "stale",        "fetch",       "render",       "layout",
    "style",        "button",     "form",         "route",       "router",       "middleware",
    "deploy",       "container",  "image",        "docker",      "cluster",      "node",
    "queue",        "worker",     "job",          "task",        "schedule",     "billing",
    "invoice",      "payment",    "account",      "customer",    "order",        "cart",
    "price",        "product",    "refactor",     "rename",      "delete",       "remove",
    "insert",       "merge",      "rebase",       "conflict",    "diff",         "patch",
    "release",      "tag",        "pipeline",     "lint",        "format",       "warning",
    "debug",        "trace",      "stack",        "panic",       "crash",        "exception",
    "assert",       "mock",       "fixture",      "snapshot",    "coverage",     "benchmark",
    "latency",      "throughput", "slow",         "fast",        "scan",         "lookup",
    "hash",         "sort",       "filter",       "reduce",      "stream",       "buffer",
    "chunk",        "batch",      "flush",        "sync",        "lock",         "mutex",
    "race",         "deadlock",   "signal",       "pointer",     "reference",    "borrow",
    "lifetime",     "trait",      "interface",    "struct",      "enum",         "union",
    "macro",        "template",   "generic",      "closure",     "lambda",       "iterator",
    "generator",    "decorator",  "wrapper",      "helper",      "util",         "context",
    "provider",     "store",      "reducer",      "hook",        "effect",       "prop",
    "render",       "widget",     "theme",        "color",       "font",         "icon",
    "modal",        "dialog",     "tooltip",      "dropdown",    "checkbox",     "upload",
    "download",     "storage",    "bucket",       "blob",        "quota",        "limit",
    "rate",         "throttle",   "backoff",      "jitter",      "healthcheck",  "probe",
    "metric",       "alert",      "dashboard",    "grafana",     "prometheus",   "kubernetes",
    "terraform",    "ansible",    "nginx",        "proxy",       "certificate",  "tls",
    "encrypt",      "decrypt",    "signature",    "webhook",     "endpoint",     "payload",
    "header",       "cookie",     "cors",         "csrf",        "redirect",     "callback",
    "oauth",        "jwt",        "scope",        "role",        "permission",   "admin",
    "tenant",       "workspace",  "organization", "team",        "invite",       "email",
    "notification", "template",   "locale",       "translation", "timezone",     "date",
    "timestamp",    "duration",   "interval",     "cron",        "regex",        "pattern",
    "escape",       "unicode",    "utf8",         "encoding",    "decode",       "serialize",
    "deserialize",  "json",       "yaml",         "toml",        "csv",          "protobuf",
    "grpc",         "graphql",    "rest",         "http",        "websocket",    "sse",
    "polling",      "pagination", "cursor",       "offset",      "vector",       "embedding",
    "model",        "prompt",     "agent",        "transcript",  "conversation", "search",
    "ranking",      "relevance",  "snippet",      "highlight",   "excerpt",      "tokenizer",
    "stemmer",      "ngram"};

// Word lengths of running English text past its commonest words: 4 to 14
// letters, most of them 6 to 9.
constexpr int kLengthWeights[] = {0, 0, 0, 0, 6, 9, 12, 13, 12, 10, 8, 6, 4, 3, 2};

// The realistic mode's vocabulary: kEnglish, kTech, then made-up words, with
// a Zipf-like frequency (the r-th word about 1/r as common as the first).
class Vocabulary {
 public:
  // Fills words_ to kVocabulary distinct entries, then builds the running weight totals. Because
  // construction draws from rng, it changes every draw that follows it.
  explicit Vocabulary(std::mt19937& rng) {
    // Duplicates are dropped here, in kEnglish as well ("so", "because"). The head can therefore
    // be shorter than the kEnglish array.
    std::set<std::string> seen;
    auto add = [&](std::string w) {
      if (seen.insert(w).second) words_.push_back(std::move(w));
    };
    // The English head keeps its own order; the programmer's words are
    // spread among the made-up ones from rank ~120 to ~3,000, so that some
    // are common and some only middling.
    for (const char* w : kEnglish) add(w);
    // Made-up words are glued from these pieces, so some pieces of two to four letters end up cut.
    const char* syllables[] = {"ka", "lo", "mi",  "ra", "to", "ne", "su", "vi",   "de",  "po",
                               "la", "ri", "mo",  "ta", "ge", "bu", "fi", "sa",   "no",  "ze",
                               "qu", "pl", "str", "in", "er", "on", "al", "ex",   "th",  "sh",
                               "ch", "an", "or",  "ed", "es", "ti", "ly", "ment", "ous", "ate"};
    // The index drawn is the word length. The zero weights rule out 0 to 3, so lengths run from 4
    // to 14.
    std::discrete_distribution<int> length(std::begin(kLengthWeights), std::end(kLengthWeights));
    size_t tech = 0;
    while (words_.size() < kVocabulary) {
      // Lands on a word from kTech when the size is a multiple of 9. If that word is a duplicate
      // the size stays the same, so the next kTech word is tried at once.
      if (tech < std::size(kTech) && words_.size() % 9 == 0) {
        add(kTech[tech++]);
        continue;
      }
      // Appends pieces until the word reaches n letters, then cuts it to n. For example, n = 8
      // with "ka", "lo", "ment" gives "kalomen" plus one more letter cut to "kalome" + "n", that
      // is "kalomen". Duplicates are rejected and the loop draws again.
      int n = length(rng);
      std::string w;
      while (static_cast<int>(w.size()) < n) w += syllables[rng() % std::size(syllables)];
      w.resize(static_cast<size_t>(n));
      add(w);
    }
    // Rank i weighs 1/(i+2.7)^1.05. Trace: rank 0 gives about 0.35 and rank 1 about 0.25, so the
    // first word is about 1.4 times as common as the second. cumulative_[i] is the sum of the
    // weights up to rank i.
    double total = 0;
    for (size_t i = 0; i < words_.size(); i++) {
      total += 1.0 / std::pow(static_cast<double>(i) + 2.7, 1.05);
      cumulative_.push_back(total);
    }
  }
  // Inverse-CDF draw. A uniform x in [0, total) maps through lower_bound to the first rank whose
  // running total reaches x, so the search costs log of the vocabulary size.
  const std::string& pick(std::mt19937& rng) const {
    double x = std::uniform_real_distribution<double>(0, cumulative_.back())(rng);
    return words_[static_cast<size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), x) -
                                      cumulative_.begin())];
  }
  // One of the programmer's words or a made-up word past the head, for names.
  const std::string& name_part(std::mt19937& rng) const {
    // Draws evenly from 4000 ranks starting just past the length of the kEnglish array. This stays
    // in range because the vocabulary holds 40000 words.
    return words_[std::size(kEnglish) + rng() % 4000];
  }

 private:
  static constexpr size_t kVocabulary = 40000;
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

// Phrases that people write again and again, put into a few turns in a
// hundred, so that a quoted phrase finds something.
constexpr const char* kPhrases[] = {"the login timeout",
                                    "stale cache entry",
                                    "retry the upload",
                                    "the billing service",
                                    "fails on the first request",
                                    "the config loader",
                                    "out of memory",
                                    "race between the writer and the reader",
                                    "the migration script",
                                    "works on my machine",
                                    "rolled back the deploy",
                                    "the flaky test",
                                    "a null pointer",
                                    "the build breaks on arm64"};

// Holds the single random stream for the whole home. Whether vocabulary_ is present is the switch
// between uniform and realistic mode, and name(), path() and prose() dereference it, so only
// realistic mode may reach them.
class Gen {
 public:
  // The Mersenne Twister is seeded first. Building the vocabulary then uses up its first draws.
  Gen(uint32_t seed, bool realistic) : rng_(seed) {
    if (realistic) vocabulary_.emplace(rng_);
  }
  bool realistic() const { return vocabulary_.has_value(); }
  // Uniform in [0, n-1]. Callers pass n of at least 1.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // In uniform mode words are joined by a space, or by a newline with a chance of 1 in 12. The
  // loop stops once the length reaches chars, so the text runs past it by up to one word.
  std::string words(size_t chars) {
    std::string s;
    if (vocabulary_) return prose(chars);
    while (s.size() < chars) {
      if (!s.empty()) s.push_back(below(12) == 0 ? '\n' : ' ');
      s += kWords[below(kWordCount)];
    }
    return s;
  }
  // Numbered lines like a file listing: "1\t...", "2\t...". In realistic mode each line is a
  // random code_line(); in uniform mode each is a Rust-like signature whose body is 40 characters
  // of words().
  std::string code(size_t chars) {
    std::string s;
    int n = 1;
    if (vocabulary_) {
      while (s.size() < chars) s += std::to_string(n++) + "\t" + code_line() + "\n";
      return s;
    }
    while (s.size() < chars)
      s += std::to_string(n++) + "\tfn " + kWords[below(kWordCount)] + "_" +
           kWords[below(kWordCount)] + "(x: u32) -> Result<(), Error> { " + words(40) + " }\n";
    return s;
  }
  // 36 random hex characters with dashes at 8, 13, 18 and 23. No version digit is fixed.
  std::string uuid() {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 36; i++)
      s.push_back(i == 8 || i == 13 || i == 18 || i == 23 ? '-' : hex[below(16)]);
    return s;
  }
  // Relative sizes of `n` conversations: many short ones, a few very long
  // ones (the realistic mode), or all alike.
  std::vector<double> shares(int n) {
    // Uniform mode gives every conversation the same share.
    std::vector<double> w(static_cast<size_t>(n), 1.0);
    if (!vocabulary_) return w;
    // Lognormal with sigma 1.4, so most shares are small and a few are large.
    std::lognormal_distribution<double> size(0, 1.4);
    for (double& x : w) x = size(rng_);
    // Then min(n/100 + 1, 4) random picks are multiplied by 60. For example, n = 500 gives 4 picks
    // and n = 50 gives 1. The same index can be hit twice.
    for (int i = 0; i < std::min(n / 100 + 1, 4); i++) w[below(w.size())] *= 60;
    return w;
  }

 private:
  // Builds a name in one of three styles with equal chance: snake_case, two parts joined
  // camel-style, or a single part.
  std::string name() {
    const Vocabulary& v = *vocabulary_;
    std::string a = v.name_part(rng_), b = v.name_part(rng_);
    switch (below(3)) {
      case 0:
        return a + "_" + b;
      case 1:
        b[0] = static_cast<char>(std::toupper(b[0]));
        return a + b;
      default:
        return a;
    }
  }
  // Two paths in three are relative under src/; the rest are absolute under /home/me/src/<part>/.
  // Then come 0 to 2 more folders and a name with one of eight extensions.
  std::string path() {
    static const char* ext[] = {".rs", ".ts", ".tsx", ".py", ".go", ".cc", ".md", ".json"};
    std::string p =
        below(3) ? "src/" : std::string("/home/me/src/") + vocabulary_->name_part(rng_) + "/";
    for (size_t i = below(3); i > 0; i--) p += vocabulary_->name_part(rng_) + "/";
    return p + name() + ext[below(std::size(ext))];
  }
  // Six line shapes with equal chance. Shape 4 is a comment of 30 to 79 characters of prose, which
  // can itself call code_line only when asked for more than 400 characters, so the recursion ends.
  std::string code_line() {
    switch (below(6)) {
      case 0:
        return "fn " + name() + "(" + name() + ": &str) -> Result<" + name() + "> {";
      case 1:
        return "    let " + name() + " = " + name() + "::new(" + name() + ")?;";
      case 2:
        return "    if " + name() + ".is_empty() { return Err(Error::" + name() + "); }";
      case 3:
        return "import { " + name() + " } from \"./" + path() + "\";";
      case 4:
        return "    // " + prose(30 + below(50));
      default:
        return "    " + name() + "." + name() + "(" + name() + ", " + std::to_string(below(1000)) +
               ");";
    }
  }
  // Sentences of words drawn by frequency, now and then a name in
  // backticks, a path, a phrase or a few lines of code.
  std::string prose(size_t chars) {
    const Vocabulary& v = *vocabulary_;
    std::string s;
    size_t sentence = 0;
    while (s.size() < chars) {
      if (!s.empty()) s.push_back(' ');
      // Each item is drawn per thousand: 25 give a backticked name, 8 a path, 3 a phrase and 2 a
      // fenced block of 1 to 8 code lines. The code block only comes when chars > 400; otherwise
      // those draws fall through to a plain word.
      size_t r = below(1000);
      if (r < 25) {
        s += "`" + name() + "`";
      } else if (r < 33) {
        s += path();
      } else if (r < 36) {
        s += kPhrases[below(std::size(kPhrases))];
      } else if (r < 38 && chars > 400) {
        s += "\n```\n";
        for (size_t i = 1 + below(8); i > 0; i--) s += code_line() + "\n";
        s += "```\n";
      } else {
        std::string w = v.pick(rng_);
        // Only a plain word can start a sentence in capitals. A name, path or phrase in first
        // place stays as it is.
        if (sentence == 0) w[0] = static_cast<char>(std::toupper(w[0]));
        s += w;
      }
      // The end test is redrawn after every item, with a threshold of 7 to 24. A sentence ends
      // with "." seven times in eight, otherwise "?", and one end in five adds a line break.
      if (++sentence > 6 + below(18)) {
        s += below(8) ? "." : "?";
        if (below(5) == 0) s += "\n";
        sentence = 0;
      }
    }
    return s;
  }

  std::mt19937 rng_;
  std::optional<Vocabulary> vocabulary_;
};

// Milliseconds to UTC in the form YYYY-MM-DDTHH:MM:SS.mmmZ, with the millisecond remainder kept.
std::string iso(int64_t ms) {
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// Sets both access and modification times to ms, so each file's mtime matches the last timestamp
// written inside it.
void set_mtime(const std::string& path, int64_t ms) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = ms / 1000;
  t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000;
  utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// One JSONL record: the dumped value plus a newline.
std::string line(const json& v) { return json_dump(v) + "\n"; }

// The realistic home's rare word. make_synthetic_home plants it in the first prompt of a few
// transcripts.
const char* kRareWord = "zanzibar";

// Eight project names, picked with below(8) or by i % 8.
const char* kProjects[] = {"api", "web", "cli", "infra", "docs", "mobile", "ml", "billing"};

// One Claude Code transcript of about `bytes` bytes; returns its end time.
// `plant`, when not empty, goes into its first prompt.
int64_t claude_transcript(Gen& g, const std::string& path, const std::string& id, size_t bytes,
                          int64_t start, const std::string& plant) {
  // One project per transcript. The same path is used for its cwd and for the tool call's
  // file_path.
  std::string project = std::string("/home/me/src/") + kProjects[g.below(8)];
  std::string out;
  int64_t t = start;
  // Each record's parentUuid is the uuid of the record before it. base() moves parent forward on
  // every call, and the first record points to a fresh id.
  std::string parent = g.uuid();
  auto base = [&](const char* type) {
    json v = {{"parentUuid", parent}, {"isSidechain", false}, {"userType", "external"},
              {"cwd", project},       {"sessionId", id},      {"version", "2.1.38"},
              {"gitBranch", "main"},  {"type", type},         {"uuid", g.uuid()},
              {"timestamp", iso(t)}};
    parent = v["uuid"];
    return v;
  };
  // Every transcript opens with a title record and closes with a last-prompt record.
  out += line({{"type", "ai-title"}, {"aiTitle", g.words(40)}, {"sessionId", id}});
  // Each round writes six records: prompt, progress, reply, tool call, tool result and answer. The
  // file therefore runs past bytes by up to one round. A target already below the title's size
  // writes no rounds at all.
  while (out.size() < bytes) {
    // t grows by at least 20000 every round, so it equals start only on the first round.
    bool first = t == start;
    t += 20000 + static_cast<int64_t>(g.below(400000));
    json u = base("user");
    // In realistic mode one prompt in three is short, 10 to 69 characters. The rest are 80 to 379.
    std::string prompt =
        g.words(g.realistic() && g.below(3) == 0 ? 10 + g.below(60) : 80 + g.below(300));
    if (first && !plant.empty()) prompt += " " + plant;
    u["message"] = {{"role", "user"}, {"content", prompt}};
    out += line(u);
    json p = base("progress");
    p["data"] = {{"type", "hook_progress"}, {"hookEvent", "PreToolUse"}};
    out += line(p);
    t += 3000;
    json a = base("assistant");
    a["message"] = {
        {"model", "claude-opus-4-6"},
        {"role", "assistant"},
        {"content", json::array({{{"type", "thinking"}, {"thinking", g.words(300)}},
                                 {{"type", "text"}, {"text", g.words(200 + g.below(600))}}})},
        {"usage", {{"input_tokens", 3}, {"output_tokens", 120}}}};
    out += line(a);
    // The same id goes into the tool_use block and the matching tool_result, which ties the two
    // together.
    std::string tool_id = "toolu_" + g.uuid();
    json call = base("assistant");
    call["message"] = {
        {"role", "assistant"},
        {"content", json::array({{{"type", "tool_use"},
                                  {"id", tool_id},
                                  {"name", g.below(2) ? "Read" : "Bash"},
                                  {"input", {{"file_path", project + "/src/main.rs"}}}}})}};
    out += line(call);
    t += 1000;
    json result = base("user");
    result["message"] = {{"role", "user"},
                         {"content", json::array({{{"type", "tool_result"},
                                                   {"tool_use_id", tool_id},
                                                   {"content", g.code(1500 + g.below(6000))}}})}};
    result["toolUseResult"] = {{"type", "text"}, {"numLines", 120}};
    out += line(result);
    t += 4000;
    json reply = base("assistant");
    reply["message"] = {
        {"role", "assistant"},
        {"content", json::array({{{"type", "text"}, {"text", g.words(300 + g.below(900))}}})}};
    out += line(reply);
  }
  out += line({{"type", "last-prompt"}, {"lastPrompt", g.words(60)}, {"sessionId", id}});
  // The file is written in one go, then its mtime is set to the last turn's time. That time is
  // also returned.
  std::ofstream(path, std::ios::binary) << out;
  set_mtime(path, t);
  return t;
}

// Writes JSONL records that each wrap a typed payload with a timestamp. A session_meta and an
// environment-context message come first, then rounds of seven records until the size reaches
// bytes.
int64_t codex_session(Gen& g, const std::string& path, size_t bytes, int64_t start) {
  std::string project = std::string("/home/me/src/") + kProjects[g.below(8)];
  std::string out;
  int64_t t = start;
  auto item = [&](const char* type, const json& payload) {
    return line({{"timestamp", iso(t)}, {"type", type}, {"payload", payload}});
  };
  // The 2000-character base_instructions make even an empty session take some kilobytes.
  out += item("session_meta", {{"id", g.uuid()},
                               {"timestamp", iso(t)},
                               {"cwd", project},
                               {"originator", "codex_cli_rs"},
                               {"cli_version", "0.135.0"},
                               {"base_instructions", {{"text", g.words(2000)}}}});
  out += item("response_item",
              {{"type", "message"},
               {"role", "user"},
               {"content", json::array({{{"type", "input_text"},
                                         {"text", "<environment_context>\n  <cwd>" + project +
                                                      "</cwd>\n</environment_context>"}}})}});
  while (out.size() < bytes) {
    t += 20000 + static_cast<int64_t>(g.below(200000));
    std::string prompt = g.words(80 + g.below(300));
    out += item("response_item",
                {{"type", "message"},
                 {"role", "user"},
                 {"content", json::array({{{"type", "input_text"}, {"text", prompt}}})}});
    // The prompt is written twice: as a response item and again as an event message.
    out += item("event_msg", {{"type", "user_message"}, {"message", prompt}});
    t += 2000;
    out += item(
        "response_item",
        {{"type", "reasoning"}, {"summary", json::array()}, {"encrypted_content", g.words(800)}});
    out += item("response_item", {{"type", "function_call"},
                                  {"name", "shell"},
                                  {"arguments", "{\"command\":[\"cat\",\"src/lib.rs\"]}"},
                                  {"call_id", g.uuid()}});
    out += item("response_item", {{"type", "function_call_output"},
                                  {"call_id", g.uuid()},
                                  {"output", g.code(1500 + g.below(5000))}});
    t += 3000;
    out +=
        item("response_item",
             {{"type", "message"},
              {"role", "assistant"},
              {"content",
               json::array({{{"type", "output_text"}, {"text", g.words(300 + g.below(900))}}})}});
    out += item("event_msg", {{"type", "token_count"}, {"info", {{"total_tokens", 22549}}}});
  }
  std::ofstream(path, std::ios::binary) << out;
  set_mtime(path, t);
  return t;
}

}  // namespace

// Accepts only a whole decimal string that is at least min. Trace: "500" gives 500; "12x", "", "
// 5", and "-1" with min 0 all give nullopt. A value too large for int also gives nullopt through
// from_chars' out-of-range error.
std::optional<int> parse_count(const std::string& text, int min) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min) return std::nullopt;
  return v;
}

// Maps the flag to its field in spec. It returns false both for an unknown flag and for a bad
// value, and in both cases the field is left untouched. --mb needs at least 1; the conversation
// counts accept 0.
bool read_size_flag(const std::string& flag, const std::string& value, SyntheticHomeSpec& spec) {
  int* field = flag == "--mb"       ? &spec.megabytes
               : flag == "--claude" ? &spec.claude
               : flag == "--codex"  ? &spec.codex
               : flag == "--cursor" ? &spec.cursor
                                    : nullptr;
  if (!field) return false;
  std::optional<int> v = parse_count(value, flag == "--mb" ? 1 : 0);
  if (!v) return false;
  *field = *v;
  return true;
}

SyntheticHomeStats make_synthetic_home(const SyntheticHomeSpec& spec) {
  SyntheticHomeStats stats;
  // A fixed seed, so the same spec writes the same home on the same build.
  Gen g(20260101, spec.realistic);
  const std::string& home = spec.out;
  int64_t now = 1767225600000;  // 2026-01-01T00:00:00Z
  // Sixty days in milliseconds. Conversation start times are spread evenly over the span that ends
  // at now.
  int64_t span = 60ll * 24 * 3600 * 1000;
  double total = static_cast<double>(spec.megabytes) * 1024 * 1024;

  // Each conversation's share of its kind's bytes.
  auto sizes = [&](int n, double part) {
    std::vector<double> w = g.shares(n);
    double sum = 0;
    for (double x : w) sum += x;
    std::vector<size_t> out;
    for (double x : w) out.push_back(static_cast<size_t>(total * part * x / sum));
    return out;
  };
  std::vector<size_t> claude_bytes = sizes(spec.claude, 0.6);
  for (int i = 0; i < spec.claude; i++) {
    // One folder per project name, used in turn, so conversation i goes under project i % 8.
    std::string folder = home + "/.claude/projects/-home-me-src-" + kProjects[i % 8];
    make_dirs(folder, 0755);
    std::string id = g.uuid();
    std::string path = folder + "/" + id + ".jsonl";
    // The realistic home's rare word, in five conversations.
    bool plant = spec.realistic && i % std::max(1, spec.claude / 5) == 2;
    // Start times are now - span + span*i/(n+1). The product is taken before the division, so the
    // spacing stays even in whole milliseconds.
    claude_transcript(g, path, id, claude_bytes[static_cast<size_t>(i)],
                      now - span + span * i / (spec.claude + 1), plant ? kRareWord : "");
    // Counts the size actually written, which can exceed the target by up to one round.
    struct stat st {};
    stat(path.c_str(), &st);
    stats.claude_bytes += static_cast<uint64_t>(st.st_size);
    stats.claude_paths.push_back(path);
  }

  std::vector<size_t> codex_bytes = sizes(spec.codex, 0.3);
  for (int i = 0; i < spec.codex; i++) {
    int64_t start = now - span + span * i / (spec.codex + 1);
    // The month folder alternates between 11 and 12 with i, and the day folder cycles from 10 to
    // 29.
    std::string folder = home + "/.codex/sessions/2025/" + std::to_string(11 + i % 2) + "/" +
                         std::to_string(10 + i % 20);
    make_dirs(folder, 0755);
    std::string path = folder + "/rollout-" + std::to_string(i) + "-" + g.uuid() + ".jsonl";
    codex_session(g, path, codex_bytes[static_cast<size_t>(i)], start);
    struct stat st {};
    stat(path.c_str(), &st);
    stats.codex_bytes += static_cast<uint64_t>(st.st_size);
  }

  // One global database holds every message ("bubble") under a bubbleId:<composer>:<bubble> key.
  // Ten workspace databases each hold the list of their composers and a generations list.
  if (spec.cursor > 0) {
    std::string global = home + "/.config/Cursor/User/globalStorage";
    make_dirs(global, 0755);
    std::optional<Db> gdb =
        Db::open(global + "/state.vscdb", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
    // The UNIQUE ... ON CONFLICT REPLACE key makes a second write of the same key replace the row,
    // not fail.
    gdb->exec(
        "CREATE TABLE IF NOT EXISTS cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value "
        "BLOB)");
    // All bubble inserts go into one transaction, committed after the loop.
    gdb->exec("BEGIN");
    Stmt put = gdb->prepare("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)");
    std::vector<size_t> chat_bytes = sizes(spec.cursor, 0.1);
    const int workspaces = 10;
    std::vector<json> chats(workspaces, json::array());
    std::vector<json> generations(workspaces, json::array());
    for (int i = 0; i < spec.cursor; i++) {
      int w = i % workspaces;
      std::string id = g.uuid();
      int64_t start = now - span + span * i / (spec.cursor + 1);
      int64_t t = start;
      size_t written = 0;
      // Bubbles alternate: even b is type 1 with 200 characters, odd b is type 2 with 1200.
      // Writing stops once the JSON values reach the share, so cursor_bytes counts value bytes,
      // not database file size.
      for (int b = 0; written < chat_bytes[static_cast<size_t>(i)]; b++) {
        t += 30000;
        std::string value = json_dump(json{{"_v", 2},
                                           {"type", b % 2 ? 2 : 1},
                                           {"bubbleId", g.uuid()},
                                           {"text", g.words(b % 2 ? 1200 : 200)},
                                           {"codeBlocks", json::array()}});
        // The statement is reset before it is bound again for the next row.
        put.reset();
        put.bind(1, "bubbleId:" + id + ":" + g.uuid()).bind(2, value);
        put.run();
        written += value.size();
        // Each type 2 bubble adds a generation entry stamped with its time.
        if (b % 2) generations[w].push_back({{"unixMs", t}, {"type", "composer"}});
      }
      stats.cursor_bytes += written;
      // The composer summary keeps the first and last bubble times, so its lastUpdatedAt is the
      // time of its final bubble.
      chats[w].push_back({{"composerId", id},
                          {"name", g.words(30)},
                          {"subtitle", g.words(60)},
                          {"createdAt", start},
                          {"lastUpdatedAt", t},
                          {"isArchived", false}});
    }
    gdb->exec("COMMIT");
    // Written after the commit, one folder per workspace. Each has workspace.json naming a project
    // folder and a state.vscdb with two ItemTable keys.
    for (int w = 0; w < workspaces; w++) {
      std::string folder = home + "/.config/Cursor/User/workspaceStorage/ws" + std::to_string(w);
      make_dirs(folder, 0755);
      std::ofstream(folder + "/workspace.json")
          << json_dump(json{{"folder", std::string("file:///home/me/src/") + kProjects[w % 8]}});
      std::optional<Db> wdb =
          Db::open(folder + "/state.vscdb", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
      wdb->exec(
          "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
      Stmt item = wdb->prepare("INSERT INTO ItemTable (key, value) VALUES (?1, ?2)");
      item.bind(1, "aiService.generations").bind(2, json_dump(generations[w]));
      item.run();
      // The reset between the two runs lets the same statement insert the second key.
      item.reset();
      item.bind(1, "composer.composerData").bind(2, json_dump(json{{"allComposers", chats[w]}}));
      item.run();
    }
  }
  return stats;
}

}  // namespace vorn::bench
