/*
 * Tests three things. FakeAccessibility handles balance their references across copies and moves,
 * and an absent attribute differs from an empty one. The AT-SPI implementation reports untrusted
 * and finds nothing when no session bus can be reached.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/accessibility/atspi_accessibility.h"
#include "platform/accessibility/fake_accessibility.h"
#include "tests/support/temp_home.h"

namespace vorn::platform {
namespace {

TEST(AxElement, CopiesAndMovesBalanceTheirReferences) {
  FakeAccessibility ax;
  size_t root = ax.add({});
  FakeAccessibility::Node text;
  text.role = "AXStaticText";
  text.value = "hi";
  size_t child = ax.add(text);
  ax.link(root, child);
  ax.add_application(7, root);
  {
    // The handles live only in this block, so leaving it destroys every copy and open_handles must
    // be back to 0.
    std::optional<AxElement> app = ax.application(7);
    ASSERT_TRUE(app);
    std::vector<AxElement> kids = ax.children(*app);
    ASSERT_EQ(kids.size(), 1u);
    // Copy construction, move construction, copy assignment and move assignment are each exercised
    // once; `moved` ends as the live handle.
    AxElement copy = kids[0];
    AxElement moved = std::move(kids[0]);
    copy = moved;
    moved = std::move(copy);
    EXPECT_EQ(ax.text(moved, AxText::kValue), "hi");
    EXPECT_EQ(ax.node_of(*ax.parent(moved)), root);
    EXPECT_GT(ax.open_handles(), 0);
  }
  EXPECT_EQ(ax.open_handles(), 0);
}

TEST(FakeAccessibility, MissingAndEmptyAttributesDiffer) {
  FakeAccessibility ax;
  FakeAccessibility::Node titled;
  // An empty title must come back as "", while the node added with {} has no title at all.
  titled.title = "";
  titled.classes = std::vector<std::string>{"a", "b"};
  size_t n = ax.add(titled);
  size_t m = ax.add({});
  ax.add_application(1, n);
  ax.add_application(2, m);
  std::optional<AxElement> a = ax.application(1), b = ax.application(2);
  EXPECT_EQ(ax.text(*a, AxText::kTitle), "");
  EXPECT_EQ(ax.text(*b, AxText::kTitle), std::nullopt);
  EXPECT_EQ(ax.class_list(*a), "a b");
  EXPECT_EQ(ax.class_list(*b), std::nullopt);
  EXPECT_FALSE(ax.application(3));
}

// Without a session bus the desktop's accessibility is simply not there: no
// hang, no bus started, nothing read.
TEST(AtspiAccessibility, UntrustedWithoutASessionBus) {
  testing::TempHome home;
  const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  // The old values are copied into strings because the pointers getenv returned may not survive
  // the setenv calls below.
  std::optional<std::string> saved_bus = old_bus ? std::optional<std::string>(old_bus) : std::nullopt;
  std::optional<std::string> saved_runtime =
      old_runtime ? std::optional<std::string>(old_runtime) : std::nullopt;
  // A socket path that does not exist inside the temporary home makes connecting fail at once
  // instead of reaching the real desktop bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.at("no-such-socket")).c_str(), 1);
  // The runtime folder also points into the temporary home, so no per-user bus socket exists there
  // either.
  setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);

  std::unique_ptr<Accessibility> ax = make_atspi_accessibility();
  EXPECT_FALSE(ax->trusted());
  EXPECT_FALSE(ax->application(1));
  EXPECT_FALSE(ax->focused_element());

  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(ax->trusted());  // no address and no per-user socket

  // The environment is restored so later tests in the process see the original bus.
  if (saved_bus) setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus->c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (saved_runtime) setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace vorn::platform
