/*
 * Hands each post to a thread of its own that runs a GLib main loop on a private context. notify
 * copies the texts into a Post on the heap and attaches a one-shot idle source to that context.
 * send_post then runs on the loop, sets libnotify up when it is needed and shows the notification.
 * The thread is the only user of the initialised and body_markup flags in State.
 */
#include "platform/notifications/libnotify_notifier.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <string>
#include <thread>
#include <utility>

#include "base/text/utf8.h"

namespace vorn::platform {

struct LibnotifyNotifier::State {
  std::string app_name;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  bool initialised = false;
  bool body_markup = false;
};

namespace {

struct Post {
  LibnotifyNotifier::State* state;
  std::string title;
  std::string body;
};

// Runs on the notifier's thread. libnotify's proxy, and the signals it
// listens for, belong to this thread's context, which the loop keeps draining.
gboolean send_post(gpointer data) {
  Post* post = static_cast<Post*>(data);
  LibnotifyNotifier::State* s = post->state;
  // notify_init is tried again on each post until it succeeds, so a service that was absent at
  // first is used once it appears. The server capabilities are read only after a successful init.
  if (!s->initialised) {
    s->initialised = notify_init(s->app_name.c_str());
    if (s->initialised) {
      GList* caps = notify_get_server_caps();
      for (GList* c = caps; c; c = c->next) {
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) s->body_markup = true;
      }
      g_list_free_full(caps, g_free);
    }
  }
  if (s->initialised) {
    std::string body = post->body;
    if (s->body_markup) {
      // The body is escaped only when the server says it reads markup, so a body such as "a < b"
      // is shown as written and not read as a tag.
      gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
      body = escaped;
      g_free(escaped);
    }
    NotifyNotification* n = notify_notification_new(post->title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      g_clear_error(&error);
      // The service may have gone and come back: start over on the next post.
      notify_uninit();
      s->initialised = false;
    }
    g_object_unref(n);
  }
  // The source runs once. Removing it makes GLib call free_post, which deletes the Post.
  return G_SOURCE_REMOVE;
}

void free_post(gpointer data) { delete static_cast<Post*>(data); }

gboolean quit_loop(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : state_(std::make_unique<State>()) {
  state_->app_name = std::move(app_name);
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  State* s = state_.get();
  // The context is made this thread's default before the loop runs. It is popped only after
  // notify_uninit, so every libnotify call happens while it is in place.
  s->thread = std::thread([s] {
    g_main_context_push_thread_default(s->context);
    g_main_loop_run(s->loop);
    if (s->initialised) notify_uninit();
    g_main_context_pop_thread_default(s->context);
  });
}

LibnotifyNotifier::~LibnotifyNotifier() {
  // Queued after every post already made, so those are sent first.
  g_main_context_invoke_full(state_->context, G_PRIORITY_LOW, quit_loop, state_->loop, nullptr);
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

void LibnotifyNotifier::notify(std::string_view title, std::string_view body) {
  // From here the source owns the Post, and free_post deletes it when the source is destroyed.
  auto* post = new Post{state_.get(), sanitize_utf8(title), sanitize_utf8(body)};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, send_post, post, free_post);
  g_source_attach(source, state_->context);
  g_source_unref(source);
}

}  // namespace vorn::platform
