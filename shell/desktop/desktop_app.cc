#include "shell/desktop/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/files/folders.h"
#include "capture/bridge/browser_bridge.h"
#include "capture/screen/screen_capture.h"
#include "index/index_db.h"
#include "index/index_problem.h"
#include "index/settings.h"
#include "platform/accessibility/accessibility_access.h"
#include "platform/accessibility/atspi_accessibility.h"
#include "platform/desktop_entries/login_item.h"
#include "platform/desktop_entries/scheme_handler.h"
#include "platform/launch/gio_url_opener.h"
#include "platform/launch/system_settings.h"
#include "platform/launch/terminal_launcher.h"
#include "platform/notifications/libnotify_notifier.h"
#include "platform/sound/sound_player.h"
#include "platform/system/clock.h"
#include "platform/system/executable.h"
#include "shell/app/app_config.h"
#include "shell/app/background_threads.h"
#include "shell/app/deep_links.h"
#include "shell/app/exit_decision.h"
#include "shell/app/setup.h"
#include "shell/assets/asset_table.h"
#include "shell/assistants/desktop_assistant_window.h"
#include "shell/assistants/live_capture_queue.h"
#include "shell/assistants/web_assistants.h"
#include "shell/clipboard/gtk_clipboard.h"
#include "shell/clipboard/xtest_key_sender.h"
#include "shell/desktop/bridge_host.h"
#include "shell/desktop/desktop_commands.h"
#include "shell/events/event_catalogue.h"
#include "shell/grab/grab_threads.h"
#include "shell/grab/quick_grab.h"
#include "shell/intro/desktop_intro_host.h"
#include "shell/intro/intro_flow.h"
#include "shell/intro/intro_sound.h"
#include "shell/keys/double_tap.h"
#include "shell/keys/input_rest.h"
#include "shell/keys/picker_shortcut.h"
#include "shell/keys/raw_input_watch.h"
#include "shell/keys/x_shortcuts.h"
#include "shell/login/login_launch.h"
#include "shell/login/permission_commands.h"
#include "shell/pill/pill_commands.h"
#include "shell/pill/pill_panel.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_icon_file.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/main_context.h"
#include "shell/web_bridge/view_events.h"
#include "shell/windows/app_windows.h"
#include "shell/workers/ambient_watcher.h"
#include "shell/workers/usage_monitor.h"

namespace vorn::shell {
namespace {

// The pages' dispatcher, made once the services it needs exist and let go
// before they are. Calls before or after answer as unknown. Main thread.
class SwappableCommands : public CommandDispatch {
 public:
  void set(std::unique_ptr<CommandDispatch> inner) { inner_ = std::move(inner); }
  bool call(std::string_view name, std::string args_json, CommandReply reply) override {
    return inner_ && inner_->call(name, std::move(args_json), std::move(reply));
  }

 private:
  std::unique_ptr<CommandDispatch> inner_;
};

// The picker shortcut's view of the windows.
class ShortcutWindowsOf : public ShortcutWindows {
 public:
  explicit ShortcutWindowsOf(AppWindows& windows) : windows_(windows) {}
  bool welcome_visible() override { return windows_.visible(kWelcome); }
  void focus_welcome(EventTime asked_at) override { windows_.present(kWelcome, asked_at); }
  bool pill_exists() override { return windows_.find(kPill) != nullptr; }
  bool pill_visible() override { return windows_.visible(kPill); }

 private:
  AppWindows& windows_;
};

// The GDK form of a shortcut, for the tray menu to show.
GdkModifierType gdk_modifiers(const ShortcutCandidate& candidate) {
  unsigned mods = 0;
  if (candidate.modifiers & kShortcutSuper) mods |= GDK_SUPER_MASK;
  if (candidate.modifiers & kShortcutShift) mods |= GDK_SHIFT_MASK;
  if (candidate.modifiers & kShortcutAlt) mods |= GDK_MOD1_MASK;
  if (candidate.modifiers & kShortcutControl) mods |= GDK_CONTROL_MASK;
  return GdkModifierType(mods);
}

class DesktopApp final : public SetupHost {
 public:
  DesktopApp() : notifier_(std::make_unique<platform::LibnotifyNotifier>(std::string(kProductName))) {}

  int run(int argc, char** argv) {
    std::string id(kIdentifier);
    app_ = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
    int status = g_application_run(G_APPLICATION(app_), argc, argv);
    shut_down();
    g_object_unref(app_);
    app_ = nullptr;
    if (setup_error_) {
      std::fprintf(stderr, "vorn: setup failed: %s\n", setup_error_->c_str());
      return 1;
    }
    return status;
  }

  // SetupHost: each step of setup, the desktop's way.
  // An index that cannot be used is said once, here: every later opening
  // (each command, each worker's pass) fails the same way, and without a
  // word the application looked like a first start.
  void open_index_once() override {
    if (std::optional<IndexProblem> problem = index_problem())
      std::fprintf(stderr, "vorn: %s\n", index_problem_sentence(*problem).c_str());
  }
  bool window_exists(std::string_view label) override { return windows_ && windows_->find(label); }
  void pin_pill() override {
    GtkWindow* pill = windows_->find(kPill);
    gtk_window_stick(pill);
    gtk_window_set_keep_above(pill, TRUE);
  }
  // Linux programs are not run from mounted disk images that want moving first.
  bool running_from_disk_image() override { return false; }
  void leave_disk_image() override {}
  void quit() override { quit_app(); }
  std::optional<std::string> read_setting(std::string_view key) override {
    std::optional<Db> db = open_index();
    if (!db) return std::nullopt;
    return settings_get(*db, key);
  }
  void store_pill_offset(PillOffset offset) override { state_.set_pill_offset(offset); }
  // X11 reports no notch: the pill hangs below the work area's top edge.
  void read_notch_inset() override {}
  TapMasks read_tap_keys() override {
    std::optional<std::string> grab;
    std::optional<std::string> drop;
    if (std::optional<Db> db = open_index()) {
      grab = settings_get(*db, "tap.grab");
      drop = settings_get(*db, "tap.drop");
    }
    platform::TapKeys keys = platform::choose_tap_keys(grab, drop);
    return {keys.grab, keys.drop};
  }
  std::expected<void, std::string> build_tray(TapMasks keys) override {
    std::optional<std::string> icon = write_tray_icon();
    if (icon) gtk_window_set_default_icon_from_file(icon->c_str(), nullptr);
    TrayActions actions{
        .open_home = [this] { if (!state_.intro_playing()) windows_->present(kHome); },
        .pick = [this] { if (windows_->find(kPill) && !state_.intro_playing()) pill_->expand(kNoEventTime); },
        .login_enabled = [this] { return login_->enabled(); },
        .set_login = [this](bool on) {
          if (on) {
            login_->register_item();
          } else {
            login_->unregister_item();
          }
        },
        .login_folder = platform::autostart_dir().value_or(""),
        .quit = [this] { quit_app(); },
    };
    tray_ = std::make_unique<TrayIcon>(platform::TapKeys{keys.grab, keys.drop}, std::move(actions),
                                       icon.value_or(""));
    return {};
  }
  // Pages read in the assistant window come through its capture channel
  // (never as an event the application's own pages could see) and are
  // stored, one after another, by the live-capture queue.
  void listen_assistant_conversation() override {
    live_pages_ = std::make_unique<LiveCaptureQueue>();
    assistant_window_->on_page([queue = live_pages_.get()](Conversation page) { queue->push(std::move(page)); });
  }
  // Windows that stay out of the task bar say so themselves (their specs).
  void hide_dock_icon() override {}
  void spawn_bridge() override {
    auto bridge = vorn::spawn_bridge(*bridge_host_);
    if (!bridge) {
      std::fprintf(stderr, "vorn: the browser bridge is not running: %s\n", bridge.error().c_str());
      return;
    }
    bridge_ = std::move(*bridge);
  }
  void start_workers() override {
    bool started = threads_.start([this](std::stop_token stop) {
      commands::HomeIndex index;
      MonitorContext context{
          .state = state_,
          .events = events_,
          .notifier = *notifier_,
          .clock = platform::system_clock(),
          .terminal = terminal_,
          .commands = desktop_commands_->context(),
          .expand_pill = [this] { main_.post([this] { if (windows_ && windows_->find(kPill)) pill_->expand(kNoEventTime); }); },
          .embedding_model = [] { return load_model(); },
      };
      run_usage_monitor(context, index, worker_pause(stop));
    });
    started = started && threads_.start([this](std::stop_token stop) {
      commands::HomeIndex index;
      WatcherContext context{
          .state = state_,
          .events = events_,
          .notifier = *notifier_,
          .clock = platform::system_clock(),
          .clipboard = *clipboard_,
          .keys = *keys_,
          .capture_screen = [](Db& db) { return screen_capture(db); },
          .focused_page_address = [] { return focused_page_address(); },
      };
      run_ambient_watcher(context, index, worker_pause(stop));
    });
    if (!started) {
      setup_error_ = "a worker thread could not be started";
      quit_app();
    }
  }
  void show_first_window() override { intro_->show_first_window(); }
  void listen_deep_links() override {
    events_.listen(std::string(kNewUrlEvent), [this](const std::string& payload) { forward_deep_link(payload); });
  }
  void register_picker_shortcut() override {
    shortcuts_ = std::make_unique<XShortcuts>();
    std::optional<ShortcutCandidate> taken =
        vorn::shell::register_picker_shortcut(*shortcuts_, state_, [this](EventTime pressed_at) {
          ShortcutWindowsOf windows(*windows_);
          on_picker_shortcut(windows, *pill_, state_, events_, pressed_at);
        });
    if (taken && tray_) tray_->show_pick_accelerator(gdk_unicode_to_keyval(taken->key), gdk_modifiers(*taken));
  }
  void install_double_tap(TapMasks keys) override {
    if (taps_) return;
    taps_ = std::make_unique<DoubleTapInput>(platform::TapKeys{keys.grab, keys.drop});
    grab_mask_ = keys.grab;
    rearm_double_tap();
  }
  // The accessibility watcher: each time access arrives, the double tap is
  // armed again. Then the login-item thread.
  void start_launch_threads(bool may_register_login_item) override {
    MainThread& main = main_;
    bool started = threads_.start([this, &main](std::stop_token stop) {
      std::unique_ptr<platform::Accessibility> ax = platform::make_atspi_accessibility();
      bool trusted = ax->trusted();
      while (BackgroundThreads::pause_for(stop, std::chrono::seconds(2))) {
        bool now = ax->trusted();
        if (now && !trusted) main.post([this] { rearm_double_tap(); });
        trusted = now;
      }
    });
    if (!started) {
      setup_error_ = "the accessibility watcher could not be started";
      quit_app();
      return;
    }
    threads_.start([this, &main, may_register_login_item](std::stop_token) {
      update_login_item(*login_, data_dir(), may_register_login_item);
      // The tray's mark was read before this pass registered the item (its
      // folder's watch may have been set up after the folder was made).
      main.post([this] {
        if (tray_) tray_->refresh_login_mark();
      });
    });
  }

 private:
  AppHandle handle() { return AppHandle{state_, events_, *notifier_, main_, *pill_}; }

  static WorkerPause worker_pause(std::stop_token stop) {
    return [stop](int64_t ms) { return BackgroundThreads::pause_for(stop, std::chrono::milliseconds(ms)); };
  }

  // Main thread. Replaces the watch of raw key and button presses (never
  // two); it feeds the double tap and the pill's outside clicks.
  void rearm_double_tap() {
    if (!taps_) return;
    raw_input_.reset();
    RawInputWatch::Handlers handlers{
        // Timed by the X server, so a busy main loop that reads two taps late
        // (together) does not make them one double tap.
        .key = [this](unsigned keycode, unsigned long keysym, bool pressed, int64_t time_ms) {
          std::optional<uint64_t> tapped = taps_->key(keycode, keysym, pressed, time_ms);
          if (tapped) start_quick_grab(*tapped);
        },
        .button = [this](int x, int y) { pill_->pointer_pressed(x, y); },
    };
    const char* display = gdk_display_get_name(gdk_display_get_default());
    raw_input_ = RawInputWatch::open(display ? display : "", std::move(handlers));
    if (!raw_input_) std::fprintf(stderr, "vorn: the double tap is off: the display has no XInput 2\n");
  }

  void start_quick_grab(uint64_t mask) {
    GrabContext context{state_, events_, *notifier_, *clipboard_, platform::system_clock(), capture_screen_once};
    uint64_t grab_mask = grab_mask_;
    grabs_.start([context, mask, grab_mask] { run_quick_grab(context, mask, grab_mask); });
  }

  static void on_startup(GApplication*, gpointer self) { static_cast<DesktopApp*>(self)->start(); }

  // The loop is ready: the views and windows (hidden), then setup, once.
  void start() {
    g_application_hold(G_APPLICATION(app_));
    g_unix_signal_add(SIGTERM, on_stop_signal, this);
    g_unix_signal_add(SIGINT, on_stop_signal, this);
    write_scheme_handler_entry();

    // The services, each once, in the order they rely on each other.
    pages_ = std::make_unique<AppPages>(builtin_assets(), content_security_policy(build_policy_origins()),
                                        commands_, events_, browser_, pages_website_data());
    windows_ = std::make_unique<AppWindows>(app_, *pages_);
    pill_ = std::make_unique<PillPanel>(*windows_, state_);
    pill_->on_form([this](bool expanded) { events_.emit_state(kPillExpandedEvent, expanded ? "true" : "false"); });
    intro_host_ = std::make_unique<DesktopIntroHost>(*windows_, *pill_);
    intro_ = std::make_unique<IntroFlow>(state_, *intro_host_, sounds_,
                                         IntroPlaces{data_dir(), intro_sound_candidates()});
    std::optional<std::string> data = data_dir();
    assistant_window_ = std::make_unique<DesktopAssistantWindow>(
        app_, data ? std::optional<std::string>(join_path(*data, "assistant-web")) : std::nullopt, browser_);
    clipboard_ = std::make_unique<GtkClipboard>();
    const char* display = gdk_display_get_name(gdk_display_get_default());
    keys_ = std::make_unique<XTestKeySender>(display ? display : "");
    login_ = make_login_item();
    auto desktop_commands = std::make_unique<DesktopCommands>(
        handle(), browser_, *clipboard_, *keys_, ShellParts{&assistants_, assistant_window_.get(), intro_.get()},
        [this](commands::CommandTable& table) {
          register_pill_commands(table, *windows_, *pill_, state_);
          register_permission_commands(table, PermissionPorts{*login_, access_, system_settings_, *notifier_});
        });
    desktop_commands_ = desktop_commands.get();
    commands_.set(std::move(desktop_commands));
    bridge_host_ = std::make_unique<BridgeHost>(handle(), *windows_, browser_);
    windows_->on_focus_lost([this](std::string_view label) {
      if (label == kPill && pill_->focus_loss_collapses()) pill_->collapse();
    });
    windows_->on_focus_gained([this](std::string_view label) {
      if (label == kPill) pill_->focus_gained();
    });
    // Every window exists from the start, hidden. The welcome page loads
    // now only for someone who will see it (onboarding is not finished);
    // after that it is made when a deep link comes for it. The backdrop's
    // page waits until the backdrop is first shown.
    bool onboarded = intro_->is_onboarded();
    for (const WindowSpec& spec : startup_windows()) {
      bool later = spec.label == kBackdrop || (spec.label == kWelcome && onboarded);
      windows_->create(spec, later ? PageLoad::kWhenNeeded : PageLoad::kNow);
    }
    intro_->on_onboarding_step([this] { welcome_listening(); });

    std::expected<void, std::string> done = setup_app(*this);
    if (!done) {
      setup_error_ = done.error();
      quit_app();
      return;
    }
    // The pages hear when nobody is at the computer (their dots slow down);
    // a page that loads while nobody is there hears it as it starts.
    rest_ = InputRest::watch(
        [this](bool resting) { events_.emit_state(kRestingEvent, resting ? "true" : "false"); });
    // End-to-end tests open an assistant on a loopback page of their own.
    if (std::optional<TestAssistantSite> site = test_assistant_site_from_environment()) {
      (void)open_assistant_window(*assistant_window_, assistants_, site->id);
    }
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto* app = static_cast<DesktopApp*>(self);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    app->arrived(args);
    return 0;
  }

  // A start of the program: this one's own, or a later one handing over its
  // arguments. Deep links go to the pages; a later start without any is the
  // person opening the application again.
  void arrived(const std::vector<std::string>& args) {
    bool first = first_start_;
    first_start_ = false;
    std::optional<std::vector<std::string>> links = deep_links_in_arguments(args);
    // A list with a link that is not ours forwards nothing.
    if (!links) return;
    if (!links->empty()) {
      events_.emit(kNewUrlEvent, url_list_payload(*links));
      return;
    }
    if (!first && windows_ && windows_->find(kPill) && !state_.intro_playing()) pill_->expand(kNoEventTime);
  }

  // Forwards the addresses to the pages when the welcome window exists,
  // bringing it forward first when it shows (a hidden one stays hidden).
  // Until the welcome page listens (it says so by reporting its step) the
  // addresses wait, in order: a page made for them, or still loading, would
  // miss them.
  void forward_deep_link(const std::string& payload) {
    std::optional<std::vector<std::string>> urls = read_new_url_payload(payload);
    if (!urls || !windows_ || !windows_->find(kWelcome)) return;
    if (windows_->visible(kWelcome)) windows_->present(kWelcome);
    if (std::optional<std::string> now = welcome_links_.arrived(url_list_payload(*urls))) {
      events_.emit(kDeepLinkEvent, std::move(*now));
      return;
    }
    windows_->ensure_page(kWelcome);
  }

  void welcome_listening() {
    std::vector<std::string> waited = welcome_links_.listening();
    if (!windows_ || !windows_->find(kWelcome)) return;
    for (std::string& links : waited) events_.emit(kDeepLinkEvent, std::move(links));
  }

  static gboolean on_stop_signal(gpointer self) {
    static_cast<DesktopApp*>(self)->quit_app();
    return G_SOURCE_CONTINUE;
  }

  // Any thread: quitting begins, then the loop is asked to end.
  void quit_app() {
    state_.begin_quitting();
    main_.post([this] { request_exit(0); });
  }

  void request_exit(std::optional<int> code) {
    if (exit_allowed(state_.quitting(), code)) g_application_quit(G_APPLICATION(app_));
  }

  // After the loop: the threads stop first (they may still emit or notify),
  // then the bridge, then the views and windows.
  void shut_down() {
    threads_.stop_all();
    grabs_.wait_all();
    rest_.reset();
    raw_input_.reset();
    shortcuts_.reset();
    tray_.reset();
    if (bridge_) bridge_->stop();
    bridge_.reset();
    // Answers every call it has taken; answers for the pages are dropped now.
    commands_.set(nullptr);
    assistant_window_.reset();
    // The page being stored is finished; pages still waiting are dropped.
    live_pages_.reset();
    intro_.reset();
    intro_host_.reset();
    desktop_commands_ = nullptr;
    clipboard_.reset();
    if (windows_) windows_->destroy_all();
    windows_.reset();
    pages_.reset();
  }

  // The autostart entry for this program; one that never turns on where the
  // program's path or the configuration folder is unknown.
  static std::unique_ptr<platform::LoginItem> make_login_item() {
    std::optional<std::string> exe = platform::executable_path();
    std::optional<std::string> dir = platform::autostart_dir();
    return std::make_unique<platform::AutostartLoginItem>(dir && exe ? *dir : "", exe.value_or(""));
  }

  // The pages' local storage holds what the person chose (and, in builds
  // before this one, a sign-in): inside the data folder, private. None
  // without a data folder: the pages then keep nothing.
  static std::optional<WebsiteDataFolders> pages_website_data() {
    std::optional<std::string> data = data_dir();
    if (!data) return std::nullopt;
    std::string program(kPackageName);
    return prepare_website_data(join_path(*data, "app-web"), engine_default_data(program),
                                engine_default_cache(program));
  }

  void write_scheme_handler_entry() {
    std::optional<std::string> exe = platform::executable_path();
    std::optional<std::string> dir = platform::applications_dir();
    if (!exe || !dir) return;
    if (platform::ensure_scheme_handler_entry(*dir, *exe) == platform::EntryOutcome::kWritten) {
      platform::choose_scheme_handler_default();
    }
  }

  GtkApplication* app_ = nullptr;
  AppState state_;
  std::unique_ptr<platform::Notifier> notifier_;
  platform::GioUrlOpener browser_;
  platform::DesktopSoundPlayer sounds_;
  const std::vector<WebAssistant> assistants_ = web_assistants_for_run();
  GlibMainThread main_;
  ViewEvents events_;
  SwappableCommands commands_;
  std::unique_ptr<AppPages> pages_;
  std::unique_ptr<AppWindows> windows_;
  std::unique_ptr<PillPanel> pill_;
  std::unique_ptr<DesktopIntroHost> intro_host_;
  std::unique_ptr<IntroFlow> intro_;
  std::unique_ptr<DesktopAssistantWindow> assistant_window_;
  std::unique_ptr<LiveCaptureQueue> live_pages_;
  std::unique_ptr<GtkClipboard> clipboard_;
  std::unique_ptr<XTestKeySender> keys_;
  platform::DesktopTerminalLauncher terminal_;
  std::unique_ptr<platform::LoginItem> login_;
  platform::SessionAccessibilityAccess access_;
  platform::DesktopSystemSettings system_settings_;
  DesktopCommands* desktop_commands_ = nullptr;  // owned by commands_
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<XShortcuts> shortcuts_;
  std::unique_ptr<DoubleTapInput> taps_;
  uint64_t grab_mask_ = 0;
  std::unique_ptr<RawInputWatch> raw_input_;
  std::unique_ptr<InputRest> rest_;
  GrabThreads grabs_;
  std::unique_ptr<BridgeHost> bridge_host_;
  std::unique_ptr<Bridge> bridge_;
  BackgroundThreads threads_;
  bool first_start_ = true;
  // Deep links wait here until the welcome page says it listens. Main thread.
  DeepLinkGate welcome_links_;
  std::optional<std::string> setup_error_;
};

}  // namespace

int run_desktop_app(int argc, char** argv) {
  g_set_prgname(std::string(kPackageName).c_str());
  gdk_set_program_class(std::string(kProductName).c_str());
  // The application's windows are X11 windows (roles, stacking, the pill's
  // place), also under a Wayland session through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr,
                 "vorn: cannot open the X11 display%s%s. The desktop application needs one; "
                 "vorn-mcp, the MCP tool server, runs without it.\n",
                 display ? " " : " (DISPLAY is not set)", display ? display : "");
    return 1;
  }
  DesktopApp app;
  return app.run(argc, argv);
}

}  // namespace vorn::shell
