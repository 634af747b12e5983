/*
 * Connects one view's "vorn" script messages to the command dispatcher. attach_command_bridge
 * hangs a heap Wiring on the content manager's signal; on_message checks the page's origin, reads
 * the command and its arguments, and wraps the WebKit reply in a shared PendingCall whose answer
 * callback goes to the dispatcher. PendingCall lets only the first answer through, moves answers
 * from other threads onto the main thread, and on destruction answers a call nobody answered
 * before releasing its WebKit objects there. reply_text turns every answer into the JSON the page
 * reads.
 */
#include "shell/web_bridge/command_bridge.h"

#include <atomic>
#include <memory>
#include <string>

#include "base/json/json_util.h"
#include "commands/router/answer.h"
#include "shell/app/app_config.h"
#include "shell/web_bridge/main_context.h"
#include "shell/web_bridge/page_global.h"

namespace vorn::shell {
namespace {

// The view is held weakly, so a message arriving after the view is gone is refused instead of
// touching it.
struct Wiring {
  GWeakRef view;
  CommandDispatch* commands;
};

// The WebKit side of one call; touched on the main thread only.
struct CallObjects {
  // Weak so a pending call never keeps a closed view alive; reply and js are strong references
  // taken in the constructor and dropped in release.
  GWeakRef view;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

void answer_now(CallObjects* o, const CommandAnswer& answer) {
  auto* view = static_cast<GObject*>(g_weak_ref_get(&o->view));
  if (!view) return;  // the view is gone: nobody to tell
  std::string text = reply_text(answer);
  JSCValue* value = jsc_value_new_string(o->js, text.c_str());
  webkit_script_message_reply_return_value(o->reply, value);
  g_object_unref(value);
  g_object_unref(view);
}

// Runs once per CallObjects, only from the PendingCall destructor's finish, after any answer has
// been sent.
void release(CallObjects* o) {
  g_weak_ref_clear(&o->view);
  webkit_script_message_reply_unref(o->reply);
  g_object_unref(o->js);
  delete o;
}

// One call waiting for its answer. The first answer wins; a call whose
// reply was let go without an answer is answered by the destructor, so the
// page's promise always settles. Its WebKit objects are used and released on
// the main thread, whichever thread answers or lets go last.
class PendingCall {
 public:
  PendingCall(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCContext* js, std::string name)
      : objects_(new CallObjects{{}, webkit_script_message_reply_ref(reply),
                                 JSC_CONTEXT(g_object_ref(js))}),
        name_(std::move(name)) {
    g_weak_ref_init(&objects_->view, view);
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  ~PendingCall() {
    // Captures the raw objects, flag and name by value, because the lambda may run on the main
    // thread after this PendingCall is gone.
    auto finish = [o = objects_, answered = answered_.load(), name = name_] {
      // Reached when the dispatcher dropped its callback without calling it; for name "save" the
      // page gets "Command save did not answer".
      if (!answered) answer_now(o, {false, "Command " + name + " did not answer"});
      release(o);
    };
    if (on_main_thread()) finish();
    else run_on_main(finish);
  }

  static void answer(const std::shared_ptr<PendingCall>& call, CommandAnswer answer) {
    // exchange returns the old value, so a second answer sees true and is dropped; setting the
    // flag here also stops the destructor from answering again.
    if (call->answered_.exchange(true)) return;
    if (on_main_thread()) {
      answer_now(call->objects_, answer);
      return;
    }
    // Capturing call keeps the PendingCall and its objects alive until this runs, so release
    // cannot come first.
    run_on_main([call, answer = std::move(answer)] { answer_now(call->objects_, answer); });
  }

 private:
  CallObjects* objects_;
  std::string name_;
  std::atomic<bool> answered_{false};
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* wiring = static_cast<Wiring*>(user_data);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&wiring->view));
  if (!view) {
    webkit_script_message_reply_return_error_message(reply, "The window is gone");
    return TRUE;
  }
  const char* uri = webkit_web_view_get_uri(view);
  // The view's address at the moment of the message decides whether the page may call at all.
  bool own_page = uri && is_app_url(uri);
  std::string name;
  std::string args = "{}";
  bool readable = false;
  // The message must be a JSON string such as {"command":"x","args":[1]}, which gives name "x" and
  // args "[1]"; without "args" they stay "{}".
  if (own_page && jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    if (std::optional<json> call = parse_json(text ? text : "")) {
      if (std::optional<std::string> command = json_string(*call, "command")) {
        name = *command;
        if (const json* a = json_member(*call, "args")) args = json_dump(*a);
        readable = true;
      }
    }
    g_free(text);
  }
  // Made before the checks so every refusal goes through the same once-only answer; the strong
  // view reference is dropped next, since the call keeps only a weak one.
  auto call = std::make_shared<PendingCall>(view, reply, jsc_value_get_context(message), name);
  g_object_unref(view);
  if (!own_page) {
    PendingCall::answer(call, {false, "Commands are only for Vorn's own pages"});
    return TRUE;
  }
  if (!readable) {
    PendingCall::answer(call, {false, "The call could not be read"});
    return TRUE;
  }
  bool known = false;
  try {
    known = wiring->commands->call(name, std::move(args),
                                   [call](CommandAnswer answer) { PendingCall::answer(call, std::move(answer)); });
  } catch (...) {
    PendingCall::answer(call, {false, "Command " + name + " failed"});
    return TRUE;
  }
  if (!known) PendingCall::answer(call, {false, commands::command_not_found(name)});
  // TRUE tells WebKit the reply is taken and answered here.
  return TRUE;
}

void free_wiring(gpointer data, GClosure*) {
  auto* wiring = static_cast<Wiring*>(data);
  g_weak_ref_clear(&wiring->view);
  delete wiring;
}

}  // namespace

// A resolved "42" gives {"ok":true,"value":42}; a rejected "no" gives {"ok":false,"error":"no"},
// the text quoted through json_dump.
std::string reply_text(const CommandAnswer& answer) {
  if (answer.resolved) {
    // The dispatcher's JSON text goes in whole; text that is not JSON is
    // answered as an error rather than handed to the page.
    if (!parse_json(answer.text)) return R"({"ok":false,"error":"The answer could not be read"})";
    return R"({"ok":true,"value":)" + answer.text + "}";
  }
  return R"({"ok":false,"error":)" + json_dump(json(answer.text)) + "}";
}

void attach_command_bridge(WebKitWebView* view, WebKitUserContentManager* content,
                           CommandDispatch& commands) {
  auto* wiring = new Wiring;
  g_weak_ref_init(&wiring->view, view);
  wiring->commands = &commands;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kCommandHandlerName,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kCommandHandlerName;
  // free_wiring runs when the handler is disconnected, as when the content manager is finalized.
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message), wiring, free_wiring,
                        static_cast<GConnectFlags>(0));
}

}  // namespace vorn::shell
