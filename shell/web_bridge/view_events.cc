#include "shell/web_bridge/view_events.h"

#include <atomic>
#include <map>

#include "base/json/json_util.h"
#include "shell/app/app_config.h"
#include "shell/web_bridge/main_context.h"
#include "shell/web_bridge/page_global.h"

namespace vorn::shell {

// Lives as long as the longest of the hub and the deliveries still queued, so
// a delivery that runs after the hub is gone finds it closed and does nothing.
struct ViewEvents::Shared {
  std::atomic<bool> open{true};
  std::vector<GWeakRef*> views;  // main thread only
  std::multimap<std::string, Listener> listeners;  // main thread only
  std::map<std::string, std::string> states;       // main thread only: the latest of each

  ~Shared() {
    for (GWeakRef* ref : views) {
      g_weak_ref_clear(ref);
      delete ref;
    }
  }

  // A state goes in marked as one, so the page keeps it for a listener that
  // comes later.
  static std::string dispatch_call(const std::string& event, const std::string& payload, bool state) {
    // The payload travels into the page as a string literal and is parsed
    // there, so no emitter's text can ever run as script.
    std::string script = std::string(kDispatchFunction) + "(" + json_dump(json(event)) + "," +
                         json_dump(json(payload)) + (state ? ",true" : "") + ")";
    return "window." + std::string(kDispatchFunction) + " && " + script;
  }

  static void run_in(WebKitWebView* view, const std::string& call) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && is_app_url(uri)) {
      webkit_web_view_evaluate_javascript(view, call.c_str(), static_cast<gssize>(call.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }

  void deliver(const std::string& event, const std::string& payload, bool state) {
    if (state) states[event] = payload;
    std::string call = dispatch_call(event, payload, state);
    for (auto it = views.begin(); it != views.end();) {
      auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(*it));
      if (!view) {
        g_weak_ref_clear(*it);
        delete *it;
        it = views.erase(it);
        continue;
      }
      run_in(view, call);
      g_object_unref(view);
      ++it;
    }
    auto [first, last] = listeners.equal_range(event);
    std::vector<Listener> matching;
    for (auto it = first; it != last; ++it) matching.push_back(it->second);
    for (const Listener& listener : matching) {
      try {
        listener(payload);
      } catch (...) {
        // A listener that fails leaves the others and the loop alone.
      }
    }
  }

  // A page that has just loaded missed the states said before it existed.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
    if (load != WEBKIT_LOAD_FINISHED) return;
    std::shared_ptr<Shared> shared = static_cast<std::weak_ptr<Shared>*>(data)->lock();
    if (!shared || !shared->open.load()) return;
    for (const auto& [event, payload] : shared->states) run_in(view, dispatch_call(event, payload, true));
  }

  static void forget(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Shared>*>(data); }
};

ViewEvents::ViewEvents() : shared_(std::make_shared<Shared>()) {}

ViewEvents::~ViewEvents() { shared_->open.store(false); }

void ViewEvents::emit(std::string_view event, std::string payload_json) {
  std::shared_ptr<Shared> shared = shared_;
  run_on_main([shared, name = std::string(event), payload = std::move(payload_json)] {
    if (shared->open.load()) shared->deliver(name, payload, false);
  });
}

void ViewEvents::emit_state(std::string_view event, std::string payload_json) {
  std::shared_ptr<Shared> shared = shared_;
  run_on_main([shared, name = std::string(event), payload = std::move(payload_json)] {
    if (shared->open.load()) shared->deliver(name, payload, true);
  });
}

void ViewEvents::add_view(WebKitWebView* view) {
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, view);
  shared_->views.push_back(ref);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(Shared::on_load_changed),
                        new std::weak_ptr<Shared>(shared_), Shared::forget, static_cast<GConnectFlags>(0));
}

void ViewEvents::listen(std::string event, Listener listener) {
  shared_->listeners.emplace(std::move(event), std::move(listener));
}

}  // namespace vorn::shell
