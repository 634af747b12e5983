/*
 * Builds the fixed start-up window list, looks windows up by label, assembles the content security
 * policy from build-time origins and sorts addresses into the application's own and ordinary web
 * pages. The window list is built on the first call and then shared, so the pointers
 * startup_window returns stay valid for the whole process.
 */
#include "shell/app/app_config.h"

#include "base/text/utf8.h"

namespace vorn::shell {

const std::vector<WindowSpec>& startup_windows() {
  // The function-local static is initialised once, with thread-safe initialisation, and every
  // caller gets the same vector.
  static const std::vector<WindowSpec> windows = [] {
    std::vector<WindowSpec> w;
    WindowSpec home;
    home.label = std::string(kHome);
    home.route = "/home";
    home.title = "Vorn";
    home.size = {1180, 800};
    home.min_size = WindowSize{940, 620};
    w.push_back(home);

    WindowSpec welcome;
    welcome.label = std::string(kWelcome);
    welcome.route = "/welcome";
    welcome.title = "Welcome to Vorn";
    welcome.size = {1040, 720};
    welcome.min_size = WindowSize{880, 600};
    w.push_back(welcome);

    WindowSpec pill;
    pill.label = std::string(kPill);
    pill.route = "/pill";
    pill.title = "Vorn";
    pill.size = {232, 52};
    pill.position = WindowPosition{0, 120};
    pill.decorations = false;
    pill.transparent = true;
    pill.composited = false;
    pill.resizable = false;
    pill.closable = false;
    pill.focus_when_shown = false;
    pill.always_on_top = true;
    pill.all_workspaces = true;
    pill.in_task_switcher = false;
    w.push_back(pill);

    WindowSpec backdrop;
    backdrop.label = std::string(kBackdrop);
    backdrop.route = "/backdrop";
    backdrop.title = "Backdrop";
    backdrop.size = {1440, 560};
    backdrop.position = WindowPosition{0, 0};
    backdrop.decorations = false;
    backdrop.resizable = false;
    backdrop.focus_when_shown = false;
    backdrop.in_task_switcher = false;
    w.push_back(backdrop);
    return w;
  }();
  return windows;
}

// A linear search over the list; the first spec with a matching label wins.
const WindowSpec* startup_window(std::string_view label) {
  for (const WindowSpec& w : startup_windows()) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

PolicyOrigins build_policy_origins() {
  PolicyOrigins o;
#ifdef VORN_CSP_FONT_STYLESHEETS
  o.font_stylesheets = VORN_CSP_FONT_STYLESHEETS;
#endif
#ifdef VORN_CSP_FONT_FILES
  o.font_files = VORN_CSP_FONT_FILES;
#endif
#ifdef VORN_CSP_BACKEND
  o.backend = VORN_CSP_BACKEND;
#endif
  return o;
}

namespace {
std::string directive(std::string_view head, const std::string& extra) {
  std::string d(head);
  // An empty origin leaves only the head, so no stray space ends up in the directive.
  if (!extra.empty()) d += " " + extra;
  return d;
}
}  // namespace

std::string content_security_policy(const PolicyOrigins& o) {
  // With every origin empty this gives "default-src 'self'; script-src 'self'; style-src 'self'
  // 'unsafe-inline'; font-src 'self'; img-src 'self' data:; connect-src 'self'".
  return "default-src 'self'; script-src 'self'; " +
         directive("style-src 'self' 'unsafe-inline'", o.font_stylesheets) + "; " +
         directive("font-src 'self'", o.font_files) + "; img-src 'self' data:; " +
         directive("connect-src 'self'", o.backend);
}

std::string app_url(std::string_view route) {
  std::string url(kAppOrigin);
  // A slash is added only when the route lacks one: "home" and "/home" both give ".../home", and
  // "" gives the origin followed by "/".
  if (route.empty() || route.front() != '/') url += '/';
  url += route;
  return url;
}

bool is_app_url(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  std::string_view rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_web_url(std::string_view url) {
  std::string lower = ascii_lower(url.substr(0, 8));
  return lower.starts_with("https://") || lower.starts_with("http://");
}

}  // namespace vorn::shell
