// The application's built-in configuration: who it is, the windows that exist
// from the start, the security policy of its web views, and the schemes it
// answers. Built once when the process starts and never changed; nothing of it
// is read from disk. Pure data, thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_version.h"

namespace vorn::shell {

inline constexpr std::string_view kProductName = "Vorn";
inline constexpr std::string_view kPackageName = "vorn";
inline constexpr std::string_view kVersion = kAppVersion;
inline constexpr std::string_view kIdentifier = "app.vorn.desktop";

// The deep-link scheme: "vorn://auth…" addresses opened anywhere reach the
// running application.
inline constexpr std::string_view kDeepLinkScheme = "vorn";
// The scheme the application's own pages are served from, out of the asset
// table, and the origin they share. Only views on this origin get the
// command bridge.
inline constexpr std::string_view kAppScheme = "vorn-app";
inline constexpr std::string_view kAppOrigin = "vorn-app://localhost";

// Window labels: the names by which every part of the shell finds a window.
inline constexpr std::string_view kHome = "home";
inline constexpr std::string_view kWelcome = "welcome";
inline constexpr std::string_view kPill = "pill";
inline constexpr std::string_view kBackdrop = "backdrop";
inline constexpr std::string_view kIntro = "intro";
inline constexpr std::string_view kAssistant = "assistant";

struct WindowSize {
  int width = 0;
  int height = 0;
};

struct WindowPosition {
  int x = 0;
  int y = 0;
};

struct WindowSpec {
  std::string label;
  std::string route;  // the page's path on the application's origin
  std::string title;
  WindowSize size;
  std::optional<WindowSize> min_size;
  std::optional<WindowPosition> position;  // none: centred
  bool decorations = true;
  bool transparent = false;
  // Drawn by the engine's compositor; false for a small page on screen all
  // day, which costs less per frame drawn straight (no compositing thread, no
  // watch of the display's refresh).
  bool composited = true;
  bool resizable = true;
  bool closable = true;
  bool focus_when_shown = true;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool in_task_switcher = true;
};

// The four windows created (hidden) when the event loop is ready, in this
// order: home, welcome, pill, backdrop.
const std::vector<WindowSpec>& startup_windows();
// The spec of a start-up window by label; none for any other label.
const WindowSpec* startup_window(std::string_view label);

// Origins the build fills into the security policy; empty leaves them out.
struct PolicyOrigins {
  std::string font_stylesheets;  // the hosted web-font stylesheet service
  std::string font_files;        // where its font files come from
  std::string backend;           // an HTTPS wildcard over the hosted backend
};

// The build's values (empty unless the build sets them).
PolicyOrigins build_policy_origins();

// The content security policy every view's pages are served with.
std::string content_security_policy(const PolicyOrigins& origins);

// The address of a route on the application's origin ("/home" gives
// "vorn-app://localhost/home").
std::string app_url(std::string_view route);

// Whether an address is on the application's own origin (scheme and host
// compared exactly, as WebKit reports them).
bool is_app_url(std::string_view url);

// Whether an address is an ordinary web page (http or https, any case): what
// may be handed to the person's browser.
bool is_web_url(std::string_view url);

}  // namespace vorn::shell
