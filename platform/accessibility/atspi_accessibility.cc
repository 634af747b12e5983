#include "platform/accessibility/atspi_accessibility.h"

#include <atspi/atspi.h>

#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/accessibility/accessibility_access.h"
#include "platform/system/processes.h"

namespace vorn::platform {

namespace {

std::recursive_mutex& bus_lock() {
  static std::recursive_mutex m;
  return m;
}

// Takes ownership of a g_malloc'd string.
std::optional<std::string> take_text(gchar* s) {
  if (!s) return std::nullopt;
  std::string out(s);
  g_free(s);
  return out;
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

class AtspiAccessibility : public Accessibility {
 public:
  ~AtspiAccessibility() override {
    std::lock_guard lock(bus_lock());
    forget_memo();
  }

  bool trusted() override {
    if (!a11y_status_enabled()) return false;
    std::lock_guard lock(bus_lock());
    forget_memo();
    static const bool initialised = [] {
      int rc = atspi_init();
      return rc == 0 || rc == 1;  // 1: another part of the process did it first
    }();
    if (!initialised) return false;
    ready_ = atspi_get_a11y_bus() != nullptr;
    return ready_;
  }

  std::vector<RunningProcess> running_processes() override { return list_processes(); }

  std::optional<AxElement> application(int32_t pid) override {
    if (!ready_ || pid <= 0) return std::nullopt;
    std::lock_guard lock(bus_lock());
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    std::optional<AxElement> found;
    GError* err = nullptr;
    gint n = atspi_accessible_get_child_count(desktop, &err);
    g_clear_error(&err);
    for (gint i = 0; i < n && !found; i++) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &err);
      g_clear_error(&err);
      if (!app) continue;
      guint app_pid = atspi_accessible_get_process_id(app, &err);
      g_clear_error(&err);
      if (static_cast<int32_t>(app_pid) == pid)
        found = wrap(app);
      else
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
  }

  std::optional<AxElement> focused_element() override {
    if (!ready_) return std::nullopt;
    std::lock_guard lock(bus_lock());
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    AtspiAccessible* focused = nullptr;
    GError* err = nullptr;
    gint apps = atspi_accessible_get_child_count(desktop, &err);
    g_clear_error(&err);
    for (gint i = 0; i < apps && !focused; i++) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &err);
      g_clear_error(&err);
      if (!app) continue;
      gint windows = atspi_accessible_get_child_count(app, &err);
      g_clear_error(&err);
      for (gint w = 0; w < windows && !focused; w++) {
        AtspiAccessible* win = atspi_accessible_get_child_at_index(app, w, &err);
        g_clear_error(&err);
        if (!win) continue;
        // Only the window the person is in: other windows (pop-ups that are
        // not showing) may keep a stale focused state.
        if (has_state(win, ATSPI_STATE_ACTIVE)) focused = find_focused(win);
        g_object_unref(win);
      }
      g_object_unref(app);
    }
    g_object_unref(desktop);
    if (!focused) return std::nullopt;
    return wrap(focused);
  }

  std::optional<std::string> text(const AxElement& e, AxText which) override {
    AtspiAccessible* a = get(e);
    if (!a) return std::nullopt;
    std::lock_guard lock(bus_lock());
    GError* err = nullptr;
    std::optional<std::string> out;
    switch (which) {
      case AxText::kRole:
        out = role_of(a);
        break;
      case AxText::kTitle:
        out = non_empty(take_text(atspi_accessible_get_name(a, &err)));
        break;
      case AxText::kDescription:
        out = non_empty(take_text(atspi_accessible_get_description(a, &err)));
        break;
      case AxText::kValue:
        out = value_of(a);
        break;
    }
    g_clear_error(&err);
    return out;
  }

  std::optional<std::string> address(const AxElement& e) override {
    AtspiAccessible* a = get(e);
    if (!a) return std::nullopt;
    std::lock_guard lock(bus_lock());
    AtspiDocument* doc = atspi_accessible_get_document_iface(a);
    if (!doc) return std::nullopt;
    std::optional<std::string> out;
    for (const char* key : {"URI", "DocURL"}) {
      GError* err = nullptr;
      out = non_empty(take_text(
          atspi_document_get_document_attribute_value(doc, const_cast<gchar*>(key), &err)));
      g_clear_error(&err);
      if (out) break;
    }
    g_object_unref(doc);
    return out;
  }

  std::optional<std::string> class_list(const AxElement& e) override {
    AtspiAccessible* a = get(e);
    if (!a) return std::nullopt;
    std::lock_guard lock(bus_lock());
    return non_empty(attribute(a, "class"));
  }

  std::vector<AxElement> children(const AxElement& e) override {
    std::vector<AxElement> out;
    AtspiAccessible* a = get(e);
    if (!a) return out;
    std::lock_guard lock(bus_lock());
    GError* err = nullptr;
    gint n = atspi_accessible_get_child_count(a, &err);
    g_clear_error(&err);
    for (gint i = 0; i < n; i++) {
      AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, &err);
      g_clear_error(&err);
      if (c) out.push_back(wrap(c));
    }
    return out;
  }

  std::optional<AxElement> parent(const AxElement& e) override {
    AtspiAccessible* a = get(e);
    if (!a) return std::nullopt;
    std::lock_guard lock(bus_lock());
    GError* err = nullptr;
    AtspiAccessible* p = atspi_accessible_get_parent(a, &err);
    g_clear_error(&err);
    if (!p) return std::nullopt;
    return wrap(p);
  }

  // Browsers on this desktop build their page trees once accessibility is
  // switched on (the trust test), so there is nothing to ask of one application.
  void request_full_tree(const AxElement&) override {}

  void wait_ms(int ms) override {
    {
      std::lock_guard lock(bus_lock());
      forget_memo();  // the page may change meanwhile
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

 protected:
  void retain(uint64_t id) override {
    std::lock_guard lock(bus_lock());
    g_object_ref(reinterpret_cast<AtspiAccessible*>(id));
  }
  void release(uint64_t id) override {
    std::lock_guard lock(bus_lock());
    g_object_unref(reinterpret_cast<AtspiAccessible*>(id));
  }

 private:
  // Takes over one reference.
  AxElement wrap(AtspiAccessible* a) { return AxElement(this, reinterpret_cast<uint64_t>(a)); }
  static AtspiAccessible* get(const AxElement& e) {
    return e.valid() ? reinterpret_cast<AtspiAccessible*>(e.id()) : nullptr;
  }

  static bool has_state(AtspiAccessible* a, AtspiStateType s) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set) return false;
    bool has = atspi_state_set_contains(set, s);
    g_object_unref(set);
    return has;
  }

  // A walk asks one element several things in a row (its class, its role,
  // for text its tag and value), each a round trip to the application: the
  // answers for the element asked last are kept, with a reference so that
  // its address cannot be reused while they are.
  struct Memo {
    AtspiAccessible* element = nullptr;
    bool have_attrs = false;
    GHashTable* attrs = nullptr;
    bool have_role = false;
    std::optional<std::string> role;
  };

  Memo& memo_for(AtspiAccessible* a) {
    if (memo_.element != a) {
      forget_memo();
      memo_.element = static_cast<AtspiAccessible*>(g_object_ref(a));
    }
    return memo_;
  }

  void forget_memo() {
    if (memo_.attrs) g_hash_table_unref(memo_.attrs);
    if (memo_.element) g_object_unref(memo_.element);
    memo_ = Memo{};
  }

  std::optional<std::string> attribute(AtspiAccessible* a, const char* key) {
    Memo& m = memo_for(a);
    if (!m.have_attrs) {
      GError* err = nullptr;
      m.attrs = atspi_accessible_get_attributes(a, &err);
      g_clear_error(&err);
      m.have_attrs = true;
    }
    if (!m.attrs) return std::nullopt;
    if (auto* v = static_cast<const char*>(g_hash_table_lookup(m.attrs, key))) return std::string(v);
    return std::nullopt;
  }

  std::optional<std::string> role_of(AtspiAccessible* a) {
    Memo& m = memo_for(a);
    if (!m.have_role) {
      m.role = mapped_role(a);
      m.have_role = true;
    }
    return m.role;
  }

  static std::optional<std::string> whole_text(AtspiAccessible* a) {
    AtspiText* t = atspi_accessible_get_text_iface(a);
    if (!t) return std::nullopt;
    GError* err = nullptr;
    std::optional<std::string> out = take_text(atspi_text_get_text(t, 0, -1, &err));
    g_clear_error(&err);
    g_object_unref(t);
    return out;
  }

  std::optional<std::string> mapped_role(AtspiAccessible* a) {
    GError* err = nullptr;
    AtspiRole role = atspi_accessible_get_role(a, &err);
    if (err) {
      g_clear_error(&err);
      return std::nullopt;
    }
    switch (role) {
      case ATSPI_ROLE_DOCUMENT_WEB:
        return "AXWebArea";
      case ATSPI_ROLE_IMAGE:
        return "AXImage";
      case ATSPI_ROLE_STATIC:
        // Browsers give both text runs and inline elements (<strong>, list
        // markers) this role; only the runs are page text of their own.
        return attribute(a, "tag") ? "AXGroup" : "AXStaticText";
      case ATSPI_ROLE_ENTRY:
      case ATSPI_ROLE_PASSWORD_TEXT:
        return has_state(a, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField";
      case ATSPI_ROLE_TEXT:
        return "AXTextArea";
      case ATSPI_ROLE_SECTION:
      case ATSPI_ROLE_PANEL:
      case ATSPI_ROLE_PARAGRAPH: {
        // A rich-text message field is an editable container.
        AtspiStateSet* set = atspi_accessible_get_state_set(a);
        bool field = set && atspi_state_set_contains(set, ATSPI_STATE_EDITABLE) &&
                     atspi_state_set_contains(set, ATSPI_STATE_FOCUSABLE);
        if (set) g_object_unref(set);
        if (field) return "AXTextArea";
        break;
      }
      default:
        break;
    }
    return take_text(atspi_role_get_name(role));
  }

  std::optional<std::string> value_of(AtspiAccessible* a) {
    std::optional<std::string> role = role_of(a);
    if (!role) return std::nullopt;
    if (*role == "AXStaticText") {
      if (std::optional<std::string> t = whole_text(a)) return t;
      GError* err = nullptr;
      std::optional<std::string> name = take_text(atspi_accessible_get_name(a, &err));
      g_clear_error(&err);
      return name;
    }
    if (*role == "AXTextField" || *role == "AXTextArea") {
      std::optional<std::string> t = whole_text(a);
      if (!t) return std::nullopt;
      // Embedded objects (U+FFFC) stand for child elements, not typed text.
      std::string out;
      constexpr std::string_view kObject = "\xEF\xBF\xBC";
      std::string_view rest = *t;
      for (size_t at; (at = rest.find(kObject)) != std::string_view::npos;) {
        out.append(rest.substr(0, at));
        rest.remove_prefix(at + kObject.size());
      }
      out.append(rest);
      return out;
    }
    return std::nullopt;
  }

  // The focused element inside a window: the toolkit's own search when it
  // offers one, else a bounded walk.
  static AtspiAccessible* find_focused(AtspiAccessible* win) {
    if (AtspiCollection* coll = atspi_accessible_get_collection_iface(win)) {
      AtspiStateSet* states = atspi_state_set_new(nullptr);
      atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
      AtspiMatchRule* rule =
          atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr,
                               ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                               nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
      GError* err = nullptr;
      GArray* found = atspi_collection_get_matches(coll, rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   1, TRUE, &err);
      g_clear_error(&err);
      AtspiAccessible* hit = nullptr;
      if (found) {
        if (found->len > 0) hit = g_array_index(found, AtspiAccessible*, 0);
        for (guint i = 1; i < found->len; i++) g_object_unref(g_array_index(found, AtspiAccessible*, i));
        g_array_free(found, TRUE);
      }
      g_object_unref(rule);
      g_object_unref(states);
      g_object_unref(coll);
      if (hit) return hit;
    }
    int budget = kFocusWalkBudget;
    return walk_for_focus(win, 0, budget);
  }

  static constexpr int kFocusWalkBudget = 20000;
  static constexpr int kFocusWalkDepth = 70;

  // Gives a new reference to the first focused element below `a` (not `a`).
  static AtspiAccessible* walk_for_focus(AtspiAccessible* a, int depth, int& budget) {
    if (depth >= kFocusWalkDepth) return nullptr;
    GError* err = nullptr;
    gint n = atspi_accessible_get_child_count(a, &err);
    g_clear_error(&err);
    for (gint i = 0; i < n && budget > 0; i++) {
      AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, &err);
      g_clear_error(&err);
      if (!c) continue;
      budget--;
      if (has_state(c, ATSPI_STATE_FOCUSED)) return c;
      AtspiAccessible* hit = walk_for_focus(c, depth + 1, budget);
      g_object_unref(c);
      if (hit) return hit;
    }
    return nullptr;
  }

  bool ready_ = false;
  Memo memo_;
};

}  // namespace

std::unique_ptr<Accessibility> make_atspi_accessibility() {
  return std::make_unique<AtspiAccessibility>();
}

}  // namespace vorn::platform
