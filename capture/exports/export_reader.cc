#include "capture/exports/export_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_set>
#include <utility>

#include "base/clock.h"
#include "base/json/json_util.h"
#include "base/json/lossy_json.h"
#include "base/text/decimal.h"
#include "base/text/utf8.h"

namespace vorn {

namespace {

// ---- The shape of each format ----------------------------------------------
//
// A shape says what a value must be. Records keep only the keys they name;
// a map keeps its values in file order (the keys are not needed); an "any"
// list keeps its string elements and drops everything else.

enum class Kind { kText, kNumber, kRecord, kList, kMap, kAnyList };

struct Field;

struct Shape {
  Kind kind;
  std::span<const Field> fields = {};  // kRecord
  const Shape* element = nullptr;      // kList, kMap
};

struct Field {
  std::string_view key;
  const Shape* shape;
  bool optional = false;  // a JSON null counts as absent
  bool required = false;  // absence makes the text unreadable
};

constexpr Shape kText{Kind::kText};
constexpr Shape kNumber{Kind::kNumber};
constexpr Shape kAnyList{Kind::kAnyList};

// Claude.
constexpr Field kBlockFields[] = {{"type", &kText}, {"text", &kText}};
constexpr Shape kBlock{Kind::kRecord, kBlockFields};
constexpr Shape kBlocks{Kind::kList, {}, &kBlock};
constexpr Field kClaudeMessageFields[] = {
    {"sender", &kText}, {"text", &kText}, {"content", &kBlocks}, {"created_at", &kText}};
constexpr Shape kClaudeMessage{Kind::kRecord, kClaudeMessageFields};
constexpr Shape kClaudeMessages{Kind::kList, {}, &kClaudeMessage};
constexpr Field kClaudeConversationFields[] = {
    {"uuid", &kText, false, true}, {"name", &kText},          {"created_at", &kText},
    {"updated_at", &kText},        {"chat_messages", &kClaudeMessages}};
constexpr Shape kClaudeConversation{Kind::kRecord, kClaudeConversationFields};

// ChatGPT.
constexpr Field kGptAuthorFields[] = {{"role", &kText}};
constexpr Shape kGptAuthor{Kind::kRecord, kGptAuthorFields};
constexpr Field kGptContentFields[] = {{"parts", &kAnyList}};
constexpr Shape kGptContent{Kind::kRecord, kGptContentFields};
constexpr Field kGptMessageFields[] = {
    {"author", &kGptAuthor}, {"content", &kGptContent}, {"create_time", &kNumber, true}};
constexpr Shape kGptMessage{Kind::kRecord, kGptMessageFields};
constexpr Field kGptNodeFields[] = {{"message", &kGptMessage, true}};
constexpr Shape kGptNode{Kind::kRecord, kGptNodeFields};
constexpr Shape kGptMapping{Kind::kMap, {}, &kGptNode};
constexpr Field kGptConversationFields[] = {
    {"id", &kText, true},           {"title", &kText},
    {"mapping", &kGptMapping},      {"create_time", &kNumber, true},
    {"update_time", &kNumber, true}, {"conversation_id", &kText, true}};
constexpr Shape kGptConversation{Kind::kRecord, kGptConversationFields};

// Google Takeout.
constexpr Field kActivityRowFields[] = {{"header", &kText}, {"title", &kText}, {"time", &kText}};
constexpr Shape kActivityRow{Kind::kRecord, kActivityRowFields};

const Shape& element_shape(ExportFormat f) {
  switch (f) {
    case ExportFormat::kClaude: return kClaudeConversation;
    case ExportFormat::kChatGpt: return kGptConversation;
    case ExportFormat::kTakeout: return kActivityRow;
  }
  return kActivityRow;
}

// ---- The streaming reader ---------------------------------------------------
//
// A SAX handler that checks the text against a shape and builds, for each
// element of the top-level array, a small JSON value holding only what the
// shape keeps. Each finished element is handed on and dropped, so memory is
// bounded by one element. The parser underneath is iterative; depth is
// capped anyway so that a hostile file cannot grow the frame stack without end.

class ShapeReader {
 public:
  using Sink = std::function<void(json&&)>;
  ShapeReader(const Shape& element, Sink sink) : root_{Kind::kList, {}, &element}, sink_(std::move(sink)) {}

  bool null() { return scalar(Event::kNull, [] { return json(); }); }
  bool boolean(bool) { return scalar(Event::kOther, [] { return json(); }); }
  bool number_integer(json::number_integer_t v) {
    return scalar(Event::kNumber, [v] { return json(static_cast<double>(v)); });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar(Event::kNumber, [v] { return json(static_cast<double>(v)); });
  }
  bool number_float(json::number_float_t v, const std::string&) {
    return scalar(Event::kNumber, [v] { return json(v); });
  }
  bool string(std::string& v) { return scalar(Event::kString, [&v] { return json(std::move(v)); }); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    if (!f.keys.insert(k)) return false;  // the same key twice in one object
    f.field = nullptr;
    if (f.shape && f.shape->kind == Kind::kRecord) {
      for (const Field& fd : f.shape->fields)
        if (fd.key == k) f.field = &fd;
    }
    if (f.field) f.key = k;
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Event { kNull, kString, kNumber, kOther };

  // The keys met in one object. Most objects have a handful, which a list
  // holds more cheaply than a hash set; big ones (a mapping of many nodes)
  // move to a set.
  class KeySet {
   public:
    bool insert(const std::string& k) {
      if (!set_.empty()) return set_.insert(k).second;
      for (const std::string& have : list_)
        if (have == k) return false;
      list_.push_back(k);
      if (list_.size() > 16) {
        set_.insert(list_.begin(), list_.end());
        list_.clear();
      }
      return true;
    }

   private:
    std::vector<std::string> list_;
    std::unordered_set<std::string> set_;
  };

  struct Frame {
    const Shape* shape = nullptr;  // null: a value that is checked for form only and dropped
    bool is_object = false;
    KeySet keys;  // objects: keys met so far
    const Field* field = nullptr;          // records: the field of the current key
    std::string key;
    json value;
  };

  // Where the next value goes: its shape (null = dropped) and whether a JSON
  // null is allowed there. `any` marks an element of an "any" list, where
  // every kind of value is allowed and only strings are kept.
  struct Slot {
    const Shape* shape = nullptr;
    bool optional = false;
    bool any = false;
  };

  Slot slot() const {
    if (frames_.empty()) return {&root_, false, false};
    const Frame& f = frames_.back();
    if (!f.shape) return {nullptr, true, false};
    switch (f.shape->kind) {
      case Kind::kRecord:
        if (!f.field) return {nullptr, true, false};
        return {f.field->shape, f.field->optional, false};
      case Kind::kList:
      case Kind::kMap:
        return {f.shape->element, false, false};
      case Kind::kAnyList:
        return {nullptr, true, true};
      default:
        return {};
    }
  }

  // Stores a finished value into the frame on top (the slot it was read for).
  void deliver(json&& v) {
    Frame& f = frames_.back();
    if (f.shape->kind == Kind::kRecord) {
      f.value[f.key] = std::move(v);
    } else if (frames_.size() == 1) {
      sink_(std::move(v));  // an element of the top-level array
    } else {
      f.value.push_back(std::move(v));
    }
  }

  // Checks a scalar against its slot; `make` builds the value only when it is kept.
  template <typename Make>
  bool scalar(Event ev, Make make) {
    Slot s = slot();
    if (s.any) {
      if (ev == Event::kString) frames_.back().value.push_back(make());
      return true;
    }
    if (!s.shape) return true;  // a key the format does not name
    if (ev == Event::kNull) return s.optional;
    bool fits = (s.shape->kind == Kind::kText && ev == Event::kString) ||
                (s.shape->kind == Kind::kNumber && ev == Event::kNumber);
    if (!fits) return false;
    deliver(make());
    return true;
  }

  bool open(bool is_object) {
    if (frames_.size() >= static_cast<size_t>(kMaxJsonDepth)) return false;
    Slot s = slot();
    Frame f;
    f.is_object = is_object;
    if (s.shape) {
      Kind k = s.shape->kind;
      bool fits = is_object ? (k == Kind::kRecord || k == Kind::kMap)
                            : (k == Kind::kList || k == Kind::kAnyList);
      if (!fits) return false;
      f.shape = s.shape;
      f.value = (k == Kind::kRecord) ? json::object() : json::array();
    } else if (frames_.empty()) {
      return false;
    }
    frames_.push_back(std::move(f));
    return true;
  }

  bool close() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (!f.shape) return true;
    if (f.shape->kind == Kind::kRecord) {
      for (const Field& fd : f.shape->fields)
        if (fd.required && !f.value.contains(fd.key)) return false;
    }
    if (frames_.empty()) return true;  // the top-level array
    deliver(std::move(f.value));
    return true;
  }

  Shape root_;
  Sink sink_;
  std::vector<Frame> frames_;
};

// Runs the reader over the whole text; false when the text does not read.
bool read_shape(std::string_view text, const Shape& element, const ShapeReader::Sink& sink) {
  if (json_text_has_nul(text)) return false;
  ShapeReader reader(element, sink);
  try {
    return json::sax_parse(text.data(), text.data() + text.size(), &reader,
                           json::input_format_t::json, /*strict=*/true);
  } catch (...) {
    // The parser reports through the handler; this only guards the boundary.
    return false;
  }
}

// ---- From kept values to conversations --------------------------------------

const std::string kEmpty;

const std::string& text_of(const json& obj, std::string_view key) {
  const json* m = json_member(obj, key);
  return m && m->is_string() ? m->get_ref<const std::string&>() : kEmpty;
}

std::optional<double> number_of(const json& obj, std::string_view key) {
  const json* m = json_member(obj, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

const json& list_of(const json& obj, std::string_view key) {
  static const json kNone = json::array();
  const json* m = json_member(obj, key);
  return m && m->is_array() ? *m : kNone;
}

// Whether the text has a character other than white space (stops at the first).
bool has_visible_text(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (!is_unicode_space(utf8_next(s, i))) return true;
  return false;
}

// Unix seconds (fractional) to ms, cut toward zero; out of range saturates.
int64_t seconds_to_ms(double secs) {
  double ms = std::trunc(secs * 1000.0);
  if (!(ms > -9.2e18)) return std::numeric_limits<int64_t>::min();
  if (!(ms < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ms);
}

// A time in seconds that a conversation can have (see known_time_ms); none
// for one it cannot, as for one that is not there.
std::optional<double> known_seconds(std::optional<double> secs) {
  if (!secs || known_time_ms(seconds_to_ms(*secs)) == 0) return std::nullopt;
  return secs;
}

std::optional<ImportedConversation> claude_conversation(const json& c) {
  ImportedConversation out;
  const json& messages = list_of(c, "chat_messages");
  for (const json& m : messages) {
    std::string body = text_of(m, "text");
    if (!has_visible_text(body)) {
      body.clear();
      bool first = true;
      for (const json& block : list_of(m, "content")) {
        if (text_of(block, "type") != "text") continue;
        if (!first) body += '\n';
        body += text_of(block, "text");
        first = false;
      }
    }
    if (!has_visible_text(body)) continue;
    out.turns.push_back(Turn{text_of(m, "sender") == "human" ? "You" : "Assistant", std::move(body)});
  }
  if (out.turns.empty()) return std::nullopt;
  out.id = text_of(c, "uuid");
  const std::string& name = text_of(c, "name");
  out.title = has_visible_text(name) ? name : std::string(first_chars_whole_words(out.turns[0].body, 80));
  // A date outside the years a conversation can have is as good as none.
  out.ended_at = messages.empty()
                     ? 0
                     : known_time_ms(parse_export_time(text_of(messages.back(), "created_at")));
  if (out.ended_at < 1) out.ended_at = known_time_ms(parse_export_time(text_of(c, "updated_at")));
  if (out.ended_at < 1) out.ended_at = known_time_ms(parse_export_time(text_of(c, "created_at")));
  out.source = "claude-web";
  return out;
}

std::optional<ImportedConversation> chatgpt_conversation(const json& c) {
  struct Candidate {
    Turn turn;
    double time;
  };
  std::vector<Candidate> candidates;
  // Every node with a message counts, whatever branch it is on; the tree's
  // links are never followed, so cycles and missing parents do no harm.
  for (const json& node : list_of(c, "mapping")) {
    const json* msg = json_member(node, "message");
    if (!msg) continue;
    std::string body;
    bool first = true;
    if (const json* content = json_member(*msg, "content")) {
      for (const json& part : list_of(*content, "parts")) {
        if (!first) body += '\n';
        body += part.get_ref<const std::string&>();
        first = false;
      }
    }
    if (!has_visible_text(body)) continue;
    const json* author = json_member(*msg, "author");
    const std::string& role = author ? text_of(*author, "role") : kEmpty;
    const char* speaker = role == "user" ? "You" : role == "assistant" ? "Assistant" : nullptr;
    if (!speaker) continue;
    candidates.push_back({Turn{speaker, std::move(body)},
                          known_seconds(number_of(*msg, "create_time")).value_or(0)});
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.time < b.time; });

  ImportedConversation out;
  const std::string& title = text_of(c, "title");
  out.title = has_visible_text(title) ? title : std::string(first_chars_whole_words(candidates[0].turn.body, 80));
  if (const json* id = json_member(c, "id"))
    out.id = id->get<std::string>();
  else if (const json* cid = json_member(c, "conversation_id"))
    out.id = cid->get<std::string>();
  else
    out.id = out.title;

  double last = candidates.back().time;
  std::optional<double> end;
  if (last > 0)
    end = last;
  else if (std::optional<double> u = known_seconds(number_of(c, "update_time")))
    end = u;
  else
    end = known_seconds(number_of(c, "create_time"));
  out.ended_at = end ? seconds_to_ms(*end) : 0;

  out.turns.reserve(candidates.size());
  for (Candidate& cand : candidates) out.turns.push_back(std::move(cand.turn));
  out.source = "chatgpt";
  return out;
}

std::optional<ImportedConversation> gemini_conversation(const json& row) {
  const std::string& header = text_of(row, "header");
  if (header.find("Gemini") == std::string::npos && header.find("Bard") == std::string::npos)
    return std::nullopt;
  std::string_view prompt = text_of(row, "title");
  while (prompt.starts_with("Prompted ")) prompt.remove_prefix(9);
  while (prompt.starts_with("Asked ")) prompt.remove_prefix(6);
  prompt = trim_unicode(prompt);
  if (prompt.empty()) return std::nullopt;
  ImportedConversation out;
  out.ended_at = known_time_ms(parse_export_time(text_of(row, "time")));
  out.id = "gemini-" + std::to_string(out.ended_at) + "-" + std::to_string(prompt.size());
  out.title = std::string(first_chars_whole_words(prompt, 80));
  out.turns.push_back(Turn{"You", std::string(prompt)});
  out.source = "gemini";
  return out;
}

std::optional<ImportedConversation> conversation_of(ExportFormat f, const json& element) {
  switch (f) {
    case ExportFormat::kClaude: return claude_conversation(element);
    case ExportFormat::kChatGpt: return chatgpt_conversation(element);
    case ExportFormat::kTakeout: return gemini_conversation(element);
  }
  return std::nullopt;
}

constexpr ExportFormat kFormatsInOrder[] = {ExportFormat::kClaude, ExportFormat::kChatGpt,
                                            ExportFormat::kTakeout};

// Days from 1970-01-01 to a proleptic Gregorian date.
__int128 days_from_civil(__int128 y, __int128 m, __int128 d) {
  y -= m <= 2;
  __int128 era = (y >= 0 ? y : y - 399) / 400;
  __int128 yoe = y - era * 400;
  __int128 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

bool read_export(std::string_view text, ExportFormat format,
                 const std::function<void(ImportedConversation&&)>& each) {
  return read_shape(text, element_shape(format), [&](json&& element) {
    if (std::optional<ImportedConversation> c = conversation_of(format, element)) each(std::move(*c));
  });
}

namespace {

// The first format that reads the text, repaired as parse_export promises,
// and yields a conversation; its conversations go to `kept` when asked for.
std::optional<ExportFormat> first_format(std::string_view text,
                                         std::vector<ImportedConversation>* kept) {
  std::optional<std::string> fixed = repair_json_text(text);
  if (fixed) text = *fixed;
  for (ExportFormat f : kFormatsInOrder) {
    size_t count = 0;
    if (kept) kept->clear();
    bool reads = read_export(text, f, [&](ImportedConversation&& c) {
      count++;
      if (kept) kept->push_back(std::move(c));
    });
    if (reads && count > 0) return f;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExportFormat> detect_export_format(std::string_view text) {
  return first_format(text, nullptr);
}

std::expected<std::vector<ImportedConversation>, std::string> parse_export(std::string_view text) {
  std::vector<ImportedConversation> out;
  if (!first_format(text, &out)) return std::unexpected(std::string(kNotAnExportMessage));
  return out;
}

int64_t parse_export_time(std::string_view text) {
  size_t t = text.find('T');
  std::string_view date = text.substr(0, t);
  std::string_view time = t == std::string_view::npos ? std::string_view() : text.substr(t + 1);

  std::vector<std::string_view> d = split(date, '-');
  if (d.size() < 3) return 0;
  std::optional<int64_t> year = parse_decimal_i64(d[0]);
  std::optional<int64_t> month = parse_decimal_i64(d[1]);
  std::optional<int64_t> day = parse_decimal_i64(d[2]);
  if (!year || !month || !day) return 0;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return 0;

  while (time.ends_with('Z')) time.remove_suffix(1);
  std::vector<std::string_view> tp = time.empty() ? std::vector<std::string_view>{} : split(time, ':');
  auto piece = [&](size_t i) -> int64_t {
    if (i >= tp.size()) return 0;
    std::string_view p = tp[i];
    if (i == 2) p = p.substr(0, p.find('.'));
    return parse_decimal_i64(p).value_or(0);
  };

  // Wide arithmetic: the pieces are not range-checked, and a result that does
  // not fit the 64-bit range is no readable date.
  __int128 ms = days_from_civil(*year, *month, *day) * 86'400'000 + __int128(piece(0)) * 3'600'000 +
                __int128(piece(1)) * 60'000 + __int128(piece(2)) * 1000;
  if (ms > std::numeric_limits<int64_t>::max() || ms < std::numeric_limits<int64_t>::min()) return 0;
  return static_cast<int64_t>(ms);
}

}  // namespace vorn
