#include "shell/clipboard/gtk_clipboard.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/clipboard/x_clients.h"
#include "shell/web_bridge/main_context.h"

// Last: Xlib's macros (None, Status, ...) would clash with the names above.
#include <gdk/gdkx.h>

namespace vorn::shell {

// What one write offers, kept with the owner object until the clipboard
// changes hands: a text in every text form, or the given forms byte for byte.
struct GtkClipboard::Offer {
  bool is_text = false;
  std::string text;
  platform::ClipboardContents items;
  // How often each program fetched the text (main thread writes).
  std::shared_ptr<Fetches> fetches = std::make_shared<Fetches>();
};

namespace {

// A wait for the main thread longer than this means it is not running.
constexpr auto kMainThreadWait = std::chrono::seconds(3);

// The program whose request for the clipboard GTK is answering just now,
// while a request from the display is handed to GTK (main thread). GTK
// answers inside that hand-over, and gives the answering function no word
// of who asked.
std::optional<platform::ClientId> answering_for;

void note_requestor(GdkEvent* event, gpointer) {
  std::optional<platform::ClientId> outer = answering_for;
  answering_for.reset();
  if (event->type == GDK_SELECTION_REQUEST && event->selection.requestor &&
      GDK_IS_X11_WINDOW(event->selection.requestor)) {
    GdkWindow* requestor = event->selection.requestor;
    answering_for = x_client_of(GDK_WINDOW_XDISPLAY(requestor), GDK_WINDOW_XID(requestor));
  }
  gtk_main_do_event(event);
  answering_for = outer;
}

// Who fetches now: the requestor noted above, else this program (GTK
// answers the process's own requests without the display).
platform::ClientId fetching_client() {
  if (answering_for) return *answering_for;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) return x_own_client(GDK_DISPLAY_XDISPLAY(display));
  return 0;
}

void serve(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  auto* offer = static_cast<GtkClipboard::Offer*>(g_object_get_data(G_OBJECT(owner), "vorn-offer"));
  if (!offer) return;
  if (offer->is_text) {
    gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
    std::lock_guard<std::mutex> lock(offer->fetches->mu);
    offer->fetches->by_client[fetching_client()]++;
    return;
  }
  if (info >= offer->items.size()) return;
  const platform::ClipboardItem& item = offer->items[info];
  const std::string& bytes = item.data;
  GdkAtom type = item.type.empty() ? gtk_selection_data_get_target(data)
                                   : gdk_atom_intern(item.type.c_str(), FALSE);
  gtk_selection_data_set(data, type, 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void let_go(::GtkClipboard*, gpointer) {}

// Targets of the selection protocol itself, never data to keep.
bool protocol_target(const std::string& name) {
  static const std::set<std::string> names = {"TARGETS",        "TIMESTAMP",        "MULTIPLE",
                                              "SAVE_TARGETS",   "DELETE",           "INSERT_SELECTION",
                                              "INSERT_PROPERTY", "CLIPBOARD_MANAGER"};
  return names.count(name) > 0;
}

// One reading of the contents, shared by the reader (any thread) and the
// answers arriving on the main thread, which may come after the reader gave up.
struct Reading {
  std::mutex mu;
  std::condition_variable cv;
  size_t outstanding = 0;
  bool listed = false;
  size_t kept_bytes = 0;
  std::vector<std::string> order;  // the targets as the owner listed them
  std::vector<std::optional<platform::ClipboardItem>> answers;
};

struct Answer {
  std::shared_ptr<Reading> reading;
  size_t index;
};

void on_contents(::GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(user));
  Reading& r = *answer->reading;
  std::lock_guard<std::mutex> lock(r.mu);
  gint length = data ? gtk_selection_data_get_length(data) : -1;
  // Forms of 16- or 32-bit units (atoms, numbers) describe the selection
  // rather than hold data; only byte forms are kept.
  if (length >= 0 && gtk_selection_data_get_format(data) == 8 && static_cast<size_t>(length) <= kClipboardTargetCap &&
      r.kept_bytes + static_cast<size_t>(length) <= kClipboardContentsCap) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    platform::ClipboardItem item;
    item.target = r.order[answer->index];
    if (length > 0) item.data.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    gchar* type = gdk_atom_name(gtk_selection_data_get_data_type(data));
    if (type && item.target != type) item.type = type;
    g_free(type);
    r.answers[answer->index] = std::move(item);
    r.kept_bytes += static_cast<size_t>(length);
  }
  r.outstanding--;
  r.cv.notify_all();
}

struct TargetsRequest {
  std::shared_ptr<Reading> reading;
};

struct FormsRequest {
  ::GtkClipboard* clipboard;
  std::shared_ptr<Reading> reading;
  std::vector<GdkAtom> wanted;
};

// Asks the owner for each form, from a turn of the loop of its own: asked
// from inside the answer to the list of forms, GTK lets the first request
// go (its clipboard widget is still busy with that answer), and that form
// was lost (often the text).
gboolean request_forms(gpointer user) {
  std::unique_ptr<FormsRequest> request(static_cast<FormsRequest*>(user));
  for (size_t i = 0; i < request->wanted.size(); i++) {
    gtk_clipboard_request_contents(request->clipboard, request->wanted[i], on_contents,
                                   new Answer{request->reading, i});
  }
  return G_SOURCE_REMOVE;
}

void on_targets(::GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user) {
  std::unique_ptr<TargetsRequest> request(static_cast<TargetsRequest*>(user));
  std::shared_ptr<Reading> reading = request->reading;
  std::vector<GdkAtom> wanted;
  {
    std::lock_guard<std::mutex> lock(reading->mu);
    for (gint i = 0; atoms && i < count; i++) {
      gchar* name = gdk_atom_name(atoms[i]);
      std::string target = name ? name : "";
      g_free(name);
      if (target.empty() || protocol_target(target)) continue;
      bool repeated = false;
      for (const std::string& t : reading->order) repeated = repeated || t == target;
      if (repeated) continue;
      reading->order.push_back(target);
      wanted.push_back(atoms[i]);
    }
    reading->answers.resize(reading->order.size());
    reading->outstanding = wanted.size();
    reading->listed = true;
    reading->cv.notify_all();
  }
  if (wanted.empty()) return;
  g_idle_add(request_forms, new FormsRequest{clipboard, reading, std::move(wanted)});
}

}  // namespace

bool GtkClipboard::on_gtk_thread() const {
  // The thread that made the clipboard is GTK's, whether or not it is inside
  // a turn of the loop just now (owning the main context says only the latter).
  return std::this_thread::get_id() == gtk_thread_ || on_main_thread();
}

GtkClipboard::GtkClipboard() : gtk_thread_(std::this_thread::get_id()) {
  // Once per process: every event still goes to GTK, by the handler GTK
  // itself installs.
  static bool noting = false;
  if (!noting) {
    gdk_event_handler_set(note_requestor, nullptr, nullptr);
    noting = true;
  }
  clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  owner_change_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
}

GtkClipboard::~GtkClipboard() {
  *alive_ = false;
  if (owner_change_) g_signal_handler_disconnect(clipboard_, owner_change_);
  if (owner_) g_object_unref(owner_);
}

void GtkClipboard::on_owner_change(::GtkClipboard* clipboard, GdkEvent* event, gpointer self) {
  auto* me = static_cast<GtkClipboard*>(self);
  // Our own writes were counted when made; this counts everyone else's.
  if (me->owner_ && gtk_clipboard_get_owner(clipboard) == me->owner_) return;
  if (me->pending_clears_ > 0 && event && event->owner_change.owner == nullptr &&
      gtk_clipboard_get_owner(clipboard) == nullptr) {
    me->pending_clears_--;
    return;
  }
  me->changes_.fetch_add(1);
}

bool GtkClipboard::put_here(std::unique_ptr<Offer> offer) {
  bool is_text = offer->is_text;
  if (!offer->is_text && offer->items.empty()) {
    {
      std::lock_guard<std::mutex> lock(fetches_mu_);
      text_fetches_ = nullptr;
    }
    // Nothing to put back: the clipboard is left empty, as it was.
    if (owner_ && gtk_clipboard_get_owner(clipboard_) == owner_) {
      gtk_clipboard_clear(clipboard_);
      pending_clears_++;
    }
    if (owner_) g_object_unref(owner_);
    owner_ = nullptr;
    changes_.fetch_add(1);
    return true;
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (offer->is_text) {
    gtk_target_list_add_text_targets(list, 0);
  } else {
    for (size_t i = 0; i < offer->items.size(); i++) {
      gtk_target_list_add(list, gdk_atom_intern(offer->items[i].target.c_str(), FALSE), 0,
                          static_cast<guint>(i));
    }
  }
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // A fresh owner per write: the clipboard drops the previous one when it
  // changes hands, and an owner-change that still names it is ours.
  GObject* owner = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_set_data_full(owner, "vorn-offer", offer.release(),
                         [](gpointer o) { delete static_cast<Offer*>(o); });
  std::shared_ptr<Fetches> fetches = static_cast<Offer*>(g_object_get_data(owner, "vorn-offer"))->fetches;
  bool taken = gtk_clipboard_set_with_owner(clipboard_, targets, count, serve, let_go, owner);
  if (taken) {
    if (owner_) g_object_unref(owner_);
    owner_ = owner;
    {
      std::lock_guard<std::mutex> lock(fetches_mu_);
      text_fetches_ = is_text ? fetches : nullptr;
    }
    // A clipboard manager, where one runs, keeps the contents after we quit
    // (GTK hands them over as the application shuts down).
    gtk_clipboard_set_can_store(clipboard_, targets, count);
    changes_.fetch_add(1);
  } else {
    g_object_unref(owner);
  }
  gtk_target_table_free(targets, count);
  return taken;
}

bool GtkClipboard::put(std::unique_ptr<Offer> offer) {
  if (on_gtk_thread()) return put_here(std::move(offer));
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = done->get_future();
  std::shared_ptr<Offer> held(offer.release());
  run_on_main([this, alive = alive_, held, done] {
    done->set_value(*alive && put_here(std::make_unique<Offer>(std::move(*held))));
  });
  if (answer.wait_for(kMainThreadWait) != std::future_status::ready) return false;
  return answer.get();
}

bool GtkClipboard::put_file(const std::string& path) {
  auto offer = std::make_unique<Offer>();
  offer->items = {{std::string(platform::kUriListTarget), platform::uri_list_text(path), ""},
                  {std::string(platform::kGnomeCopiedFilesTarget), platform::gnome_copied_files_text(path), ""}};
  return put(std::move(offer));
}

bool GtkClipboard::put_text(std::string_view text) {
  auto offer = std::make_unique<Offer>();
  offer->is_text = true;
  offer->text = std::string(text);
  return put(std::move(offer));
}

bool GtkClipboard::put_contents(const platform::ClipboardContents& contents) {
  auto offer = std::make_unique<Offer>();
  offer->items = contents;
  return put(std::move(offer));
}

int64_t GtkClipboard::text_fetches_by(platform::ClientId client) {
  std::shared_ptr<Fetches> fetches;
  {
    std::lock_guard<std::mutex> lock(fetches_mu_);
    fetches = text_fetches_;
  }
  if (!fetches) return 0;
  std::lock_guard<std::mutex> lock(fetches->mu);
  auto it = fetches->by_client.find(client);
  return it == fetches->by_client.end() ? 0 : it->second;
}

platform::ClipboardContents GtkClipboard::contents() {
  // The answers come on the main thread's loop, which this call would block.
  if (on_gtk_thread()) return {};
  auto reading = std::make_shared<Reading>();
  run_on_main([this, alive = alive_, reading] {
    if (!*alive) return;
    gtk_clipboard_request_targets(clipboard_, on_targets, new TargetsRequest{reading});
  });
  std::unique_lock<std::mutex> lock(reading->mu);
  reading->cv.wait_for(lock, kClipboardReadWait,
                       [&] { return reading->listed && reading->outstanding == 0; });
  platform::ClipboardContents out;
  for (size_t i = 0; i < reading->order.size(); i++) {
    if (reading->answers[i]) out.push_back(*reading->answers[i]);
  }
  return out;
}

}  // namespace vorn::shell
