// The command router: the one door through which the front end reaches the
// application. The shell hands it each call the page makes (a command name,
// the argument object as JSON text, a reply callback); the router looks the
// name up in the catalogue, decodes the arguments and runs the command's body.
//
// The call and answer contract, for the shell (and anything else that calls):
//  - call() returns false for a name outside the catalogue (matched byte for
//    byte: case matters, nothing is trimmed). The reply is then never invoked
//    and is dropped; the caller answers the page itself with
//    command_not_found(name).
//  - For every name in the catalogue call() returns true and the reply is
//    invoked exactly once: with the body's result, a rejection text, or the
//    command's fallback (no body built, or the body threw).
//  - A synchronous command ("S") runs inside call(), on the calling thread
//    (the shell's main thread); its reply is invoked before call() returns.
//  - An asynchronous command ("A") is queued and call() returns at once. Its
//    arguments are read, its body run and its reply invoked on a worker
//    thread — possibly before call() has returned. The shell marshals the
//    answer to its main context itself. Bodies that may wait for seconds
//    (network, another window) run on a pool of their own, so they never hold
//    up the others.
//  - The reply must be cheap and must not block. It may be invoked after the
//    calling window has gone away; it then drops the answer. Whatever it
//    throws is caught and dropped: the router carries on.
//  - Every text of an answer and every rejection text goes through the
//    outbound gate (recall/outbound/outbound.h) before the reply sees it; a
//    path the gate changed comes back as the gate showed it, and the bodies
//    that take one read it as known_project_path does. Only desktop_session
//    answers as it is (the person's own sign-in token, for their own page).
//  - Two calls are not ordered with respect to each other.
//  - The argument text is untrusted: text that is not JSON, nests deeper than
//    the JSON reader allows, or is not an object reads as an object without
//    keys (commands without arguments still answer; the others are rejected
//    for their first required key). Nothing is written before the arguments
//    have been read.
//  - Destroying the router answers every call it has taken (queued bodies
//    still run) before it returns. The router owns its table; the context
//    belongs to the caller and must outlive the router.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/ports/command_context.h"
#include "commands/router/answer.h"
#include "commands/router/command_table.h"
#include "commands/router/work_pool.h"

namespace vorn::commands {

struct RouterOptions {
  // Threads for ordinary asynchronous bodies; 0: the number of processors, at least 4.
  size_t workers = 0;
  // Threads for bodies that wait for seconds; each such call may hold one.
  size_t waiting_workers = 16;
};

class Router {
 public:
  Router(CommandTable table, const CommandContext& context, RouterOptions options = {});
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  bool call(std::string_view name, std::string args_json, ReplyFn reply);

  const Catalogue& catalogue() const { return table_.catalogue(); }

 private:
  CommandTable table_;
  const CommandContext& context_;
  WorkPool workers_;
  WorkPool waiting_workers_;
};

// The fallback answer of a command (its catalogue entry's).
Answer fallback_answer(const CommandEntry& entry);

// For tools, tests and benchmarks: makes the call and waits for its answer;
// none for a name outside the catalogue. Must not be called from a worker of
// the same router (the wait would hold the thread the answer needs).
std::optional<Answer> call_and_wait(Router& router, std::string_view name, std::string args_json);

}  // namespace vorn::commands
