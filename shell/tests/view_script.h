// Helpers of the desktop tests: reading values out of a page in a web view
// (the main loop is turned by desktop_child's run_until).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/json/json_util.h"
#include "shell/tests/desktop_child.h"

namespace vorn::shell {

// The value of an expression in the page (in a script world, when named), as
// JSON text; "error: …" when it threw, or when the page gave no answer within
// two minutes (a web process on a loaded machine is slow, but not that slow).
inline std::string eval_json(WebKitWebView* view, const std::string& expression, const char* world = nullptr) {
  struct Result {
    bool done = false;
    std::string text;
  };
  // Shared with the callback: an answer that comes after the wait was given
  // up lands here, not in a stack frame that is gone.
  auto result = std::make_shared<Result>();
  std::string script = "JSON.stringify(" + expression + ")";
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, world, nullptr, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        Result* r = held->get();
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), res, &error);
        if (value) {
          if (!jsc_value_is_undefined(value)) {
            gchar* s = jsc_value_to_string(value);
            r->text = s;
            g_free(s);
          }
          g_object_unref(value);
        } else {
          r->text = std::string("error: ") + (error ? error->message : "?");
          g_clear_error(&error);
        }
        r->done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!run_until([&] { return result->done; }, 120000)) return "error: no answer within two minutes";
  return result->text;
}

inline json eval(WebKitWebView* view, const std::string& expression, const char* world = nullptr) {
  std::optional<json> v = parse_json(eval_json(view, expression, world));
  return v ? *v : json();
}

inline int eval_int(WebKitWebView* view, const std::string& expression) {
  json v = eval(view, expression);
  return v.is_number_integer() ? v.get<int>() : -1;
}

}  // namespace vorn::shell
