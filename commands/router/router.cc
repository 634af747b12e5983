#include "commands/router/router.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/router/args_text.h"
#include "recall/outbound/outbound.h"

namespace vorn::commands {

namespace {

// What the page is given goes on to the clipboard, into an assistant's
// message box, onto the screen: every answer and every rejection goes
// through the outbound gate, so a command added later is gated too. Only the
// person's own sign-in token, handed to their own page to sign in with, is
// given as it is.
bool answers_own_secret(std::string_view name) { return name == "desktop_session"; }

// Holds a call's reply until it is answered; a call that leaves the router
// without an answer (a job dropped by an exception in the frame itself) gets
// its fallback, so no call is ever left waiting.
class PendingReply {
 public:
  PendingReply(const CommandEntry& entry, ReplyFn reply)
      : entry_(&entry), reply_(std::move(reply)) {}
  PendingReply(PendingReply&& o) noexcept : entry_(o.entry_), reply_(std::move(o.reply_)) {
    o.reply_ = nullptr;
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  PendingReply& operator=(PendingReply&&) = delete;
  ~PendingReply() {
    if (reply_) answer(fallback_answer(*entry_));
  }

  void answer(Answer a) {
    if (!reply_) return;
    ReplyFn reply = std::move(reply_);
    reply_ = nullptr;
    try {
      reply(std::move(a));
    } catch (...) {
      // The caller went away or failed to take the answer: nothing to tell.
    }
  }

 private:
  const CommandEntry* entry_;
  ReplyFn reply_;
};

// Arguments, body and encoding of one call; never throws.
Answer run_command(const CommandEntry& entry, const CommandBody* body, std::string args_json,
                   const CommandContext& context) {
  try {
    // The text is consumed: a string argument takes over its buffer.
    json args = read_args_text(std::move(args_json));
    std::expected<CommandArgs, std::string> decoded = decode_args(entry, args);
    if (!decoded) return Answer::reject(std::move(decoded.error()));
    if (!body) return fallback_answer(entry);
    BodyResult result = (*body)(*decoded, context);
    if (!result) return Answer::reject(outbound_quote(result.error()));
    if (!answers_own_secret(entry.name)) outbound_json(*result);
    return Answer::resolve(json_dump(*result));
  } catch (...) {
    // The body failed unexpectedly and its work is abandoned.
    return fallback_answer(entry);
  }
}

size_t default_workers() { return std::max<size_t>(4, std::thread::hardware_concurrency()); }

}  // namespace

Answer fallback_answer(const CommandEntry& entry) {
  if (entry.fallback_error) return Answer::reject(*entry.fallback_error);
  return Answer::resolve(entry.fallback_json);
}

Router::Router(CommandTable table, const CommandContext& context, RouterOptions options)
    : table_(std::move(table)),
      context_(context),
      workers_(options.workers ? options.workers : default_workers()),
      waiting_workers_(options.waiting_workers) {}

Router::~Router() = default;

bool Router::call(std::string_view name, std::string args_json, ReplyFn reply) {
  const CommandEntry* entry = table_.catalogue().find(name);
  if (!entry) return false;
  PendingReply pending(*entry, std::move(reply));
  const CommandBody* body = table_.body(*entry);
  if (entry->kind == CommandKind::kSync) {
    pending.answer(run_command(*entry, body, std::move(args_json), context_));
    return true;
  }
  WorkPool& pool = entry->pool == CommandPool::kLong ? waiting_workers_ : workers_;
  pool.post([entry, body, args = std::move(args_json), pending = std::move(pending),
             this]() mutable {
    pending.answer(run_command(*entry, body, std::move(args), context_));
  });
  return true;
}

std::optional<Answer> call_and_wait(Router& router, std::string_view name, std::string args_json) {
  struct Slot {
    std::mutex mu;
    std::condition_variable done;
    std::optional<Answer> answer;
  };
  auto slot = std::make_shared<Slot>();
  bool taken = router.call(name, std::move(args_json), [slot](Answer a) {
    std::lock_guard lock(slot->mu);
    slot->answer = std::move(a);
    slot->done.notify_all();
  });
  if (!taken) return std::nullopt;
  std::unique_lock lock(slot->mu);
  slot->done.wait(lock, [&] { return slot->answer.has_value(); });
  return std::move(slot->answer);
}

}  // namespace vorn::commands
