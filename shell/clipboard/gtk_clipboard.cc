#include "shell/clipboard/gtk_clipboard.h"

#include <chrono>
#include <future>
#include <memory>

#include "shell/web_bridge/main_context.h"

namespace vorn::shell {
namespace {

// What one write offers, kept with the owner object until the clipboard
// changes hands.
struct FileOffer {
  std::string uri_list;
  std::string copied_files;
};

constexpr guint kUriList = 1;
constexpr guint kCopiedFiles = 2;

// A wait for the main thread longer than this means it is not running.
constexpr auto kMainThreadWait = std::chrono::seconds(3);

void serve(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  auto* offer = static_cast<FileOffer*>(g_object_get_data(G_OBJECT(owner), "vorn-offer"));
  if (!offer) return;
  const std::string& text = info == kUriList ? offer->uri_list : offer->copied_files;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

void let_go(::GtkClipboard*, gpointer) {}

}  // namespace

GtkClipboard::GtkClipboard() {
  clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  owner_change_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
}

GtkClipboard::~GtkClipboard() {
  *alive_ = false;
  if (owner_change_) g_signal_handler_disconnect(clipboard_, owner_change_);
  if (owner_) g_object_unref(owner_);
}

void GtkClipboard::on_owner_change(::GtkClipboard* clipboard, GdkEvent*, gpointer self) {
  auto* me = static_cast<GtkClipboard*>(self);
  // Our own writes were counted when made; this counts everyone else's.
  if (me->owner_ && gtk_clipboard_get_owner(clipboard) == me->owner_) return;
  me->changes_.fetch_add(1);
}

bool GtkClipboard::put_file_here(const std::string& path) {
  GtkTargetEntry targets[] = {
      {const_cast<gchar*>(platform::kUriListTarget.data()), 0, kUriList},
      {const_cast<gchar*>(platform::kGnomeCopiedFilesTarget.data()), 0, kCopiedFiles},
  };
  // A fresh owner per write: the clipboard drops the previous one when it
  // changes hands, and an owner-change that still names it is ours.
  GObject* owner = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_set_data_full(owner, "vorn-offer",
                         new FileOffer{platform::uri_list_text(path), platform::gnome_copied_files_text(path)},
                         [](gpointer offer) { delete static_cast<FileOffer*>(offer); });
  if (!gtk_clipboard_set_with_owner(clipboard_, targets, G_N_ELEMENTS(targets), serve, let_go, owner)) {
    g_object_unref(owner);
    return false;
  }
  if (owner_) g_object_unref(owner_);
  owner_ = owner;
  // A clipboard manager, where one runs, keeps the file after we quit.
  gtk_clipboard_set_can_store(clipboard_, targets, G_N_ELEMENTS(targets));
  changes_.fetch_add(1);
  return true;
}

bool GtkClipboard::put_file(const std::string& path) {
  if (on_main_thread()) return put_file_here(path);
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = done->get_future();
  run_on_main([this, alive = alive_, path, done] { done->set_value(*alive && put_file_here(path)); });
  if (answer.wait_for(kMainThreadWait) != std::future_status::ready) return false;
  return answer.get();
}

}  // namespace vorn::shell
