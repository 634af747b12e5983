// The desktop file revealer against a private session bus: a fake file
// manager that records ShowItems, no file manager at all, and no bus; the
// opener is a small script that writes down how it was started.
#include "platform/launch/desktop_file_revealer.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

// Declares ShowItems with the (as s) signature that show_items sends, so the bus accepts the call.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on the bus and records each ShowItems.
class FakeFileManager {
 public:
  // Blocks until run() has reported ready or failed, so ready() is settled once construction
  // returns.
  explicit FakeFileManager(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return state_ != State::kStarting; });
  }
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ready() {
    std::lock_guard lock(mu_);
    return state_ == State::kReady;
  }
  std::vector<std::vector<std::string>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  enum class State { kStarting, kReady, kFailed };

  // ShowItems is the only method registered, so every call lands here; it records the method, each
  // URI and the startup id, then replies with no value.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    std::vector<std::string> call{method};
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // "&s" borrows the startup string from params without copying; the iterator that "as" yields
    // must be freed separately.
    g_variant_get(params, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_loop(uris, "&s", &uri)) call.emplace_back(uri);
    g_variant_iter_free(uris);
    call.emplace_back(std::string("startup=") + startup);
    {
      std::lock_guard lock(self->mu_);
      self->calls_.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void set_state(State s) {
    std::lock_guard lock(mu_);
    state_ = s;
    changed_.notify_all();
  }

  // A main context of its own, pushed as this thread's default, makes the object's calls dispatch
  // in this thread's loop rather than the process's default context.
  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    guint object = 0;
    GVariant* owned = nullptr;
    if (bus && node) {
      object =
          g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                            node->interfaces[0], &vtable, this, nullptr, nullptr);
      // RequestName with flag 4 does not queue behind another owner; a reply of 1 means this
      // connection became the name's primary owner.
      owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }
    guint32 reply = 0;
    if (owned) g_variant_get(owned, "(u)", &reply);
    // loop_ exists before set_state wakes the constructor, so the destructor always has a loop to
    // quit, even after a failed setup.
    loop_ = g_main_loop_new(context, FALSE);
    set_state(object && reply == 1 ? State::kReady : State::kFailed);
    // On failure the loop never runs and the thread goes straight to cleanup, so join() still
    // returns.
    if (object && reply == 1) g_main_loop_run(loop_);
    if (owned) g_variant_unref(owned);
    if (object) g_dbus_connection_unregister_object(bus, object);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable changed_;
  State state_ = State::kStarting;
  std::vector<std::vector<std::string>> calls_;
};

class DesktopRevealer : public ::testing::Test {
 protected:
  // The session bus address is saved because tests overwrite it; the opener writes its argument
  // count and arguments to a .tmp file and renames it, so opened() never reads half a file.
  void SetUp() override {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (old) saved_bus_ = old;
    marker_ = home_.at("opened");
    opener_ =
        home_.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + marker_ +
                                  ".tmp\" && mv \"" + marker_ + ".tmp\" \"" + marker_ + "\"\n");
    chmod(opener_.c_str(), 0755);
  }
  void TearDown() override {
    if (saved_bus_)
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_->c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // What the opener wrote: its argument count and arguments, one a line;
  // empty when it has not run within a few seconds.
  std::string opened() {
    // 100 polls 50 ms apart: about five seconds before giving up.
    for (int i = 0; i < 100; i++) {
      std::string text = testing::read_file(marker_);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  testing::TempHome home_;
  std::optional<std::string> saved_bus_;
  std::string marker_;
  std::string opener_;
};

TEST_F(DesktopRevealer, AsksTheFileManagerOnTheBusFirst) {
  // g_test_dbus_up starts a private bus and points DBUS_SESSION_BUS_ADDRESS at it, which
  // show_items reads for its own connection.
  GTestDBus* test_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(test_bus);
  {
    FakeFileManager manager(g_test_dbus_get_bus_address(test_bus));
    ASSERT_TRUE(manager.ready());
    DesktopFileRevealer revealer(opener_);
    // The space and the non-ASCII bytes reach the file manager percent-encoded in the URI.
    EXPECT_TRUE(revealer.reveal("/home/ann/Dropbox/Vorn Team"));
    EXPECT_TRUE(revealer.reveal("/tmp/caf\xc3\xa9"));
    std::vector<std::vector<std::string>> want = {
        {"ShowItems", "file:///home/ann/Dropbox/Vorn%20Team", "startup="},
        {"ShowItems", "file:///tmp/caf%C3%A9", "startup="},
    };
    EXPECT_EQ(manager.calls(), want);
  }
  // The manager is destroyed first, so its connection closes before the bus goes down.
  g_test_dbus_down(test_bus);
  g_object_unref(test_bus);
  // Read directly rather than through opened(): the opener is expected never to run, and polling
  // would only wait five seconds.
  EXPECT_EQ(testing::read_file(marker_), "");  // the opener was not needed
}

TEST_F(DesktopRevealer, WithoutAFileManagerTheOpenerGetsThePath) {
  GTestDBus* test_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(test_bus);
  DesktopFileRevealer revealer(opener_);
  // The path with shell characters arrives as one argument (count 1), since the opener is started
  // with an argument vector and no shell.
  EXPECT_TRUE(revealer.reveal("/home/ann/my team; rm -rf ~"));
  EXPECT_EQ(opened(), "1\n/home/ann/my team; rm -rf ~\n");
  g_test_dbus_down(test_bus);
  g_object_unref(test_bus);
}

TEST_F(DesktopRevealer, WithoutABusTheOpenerGetsThePath) {
  // A socket path that does not exist makes the connection fail, so show_items answers
  // kNoFileManager and the opener is used.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.at("no-bus")).c_str(), 1);
  DesktopFileRevealer revealer(opener_);
  EXPECT_TRUE(revealer.reveal("/srv/team"));
  EXPECT_EQ(opened(), "1\n/srv/team\n");
}

TEST_F(DesktopRevealer, RefusesRelativePathsAndAMissingOpener) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.at("no-bus")).c_str(), 1);
  DesktopFileRevealer revealer(opener_);
  // These are refused by the empty or leading-'/' check before any bus or opener is tried.
  EXPECT_FALSE(revealer.reveal("--help"));
  EXPECT_FALSE(revealer.reveal("team"));
  EXPECT_FALSE(revealer.reveal(""));
  // With no bus and no opener program, the failed start is what reveal returns.
  DesktopFileRevealer nothing(home_.at("no-such-opener"));
  EXPECT_FALSE(nothing.reveal("/srv/team"));
  // Gives any opener wrongly started above time to write the marker before checking it is still
  // empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(testing::read_file(marker_), "");
}

}  // namespace
}  // namespace vorn::platform
