#include "shell/pill/pill_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/app/pill_offset.h"

namespace vorn::shell {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PillGeometry, PlacementOnMonitorsAndWorkAreas) {
  const PillRect screen{0, 0, 1280, 800};
  const PillRect panel_work{0, 32, 1280, 768};  // a 32-high top panel
  const PillRect second{1280, 0, 1920, 1080};
  struct Case {
    const char* what;
    PillRect monitor;
    PillRect work;
    NotchInset notch;
    PillOffset offset;
    PillForm form;
    PillPoint at;
  };
  for (const Case& c : {
           Case{"collapsed: centred, 28 below the top", screen, screen, {}, {}, kCollapsedPill, {584, 28}},
           Case{"expanded: 4 higher", screen, screen, {}, {}, kExpandedPill, {360, 24}},
           Case{"below a panel lower than 28", screen, panel_work, {}, {}, kCollapsedPill, {584, 32}},
           Case{"expanded below the panel", screen, panel_work, {}, {}, kExpandedPill, {360, 28}},
           Case{"a known notch of 0: the top line is 28 whatever the panel", screen, panel_work, {true, 0}, {},
                kCollapsedPill, {584, 28}},
           Case{"a notched screen whose menu bar ends at 37", screen, {0, 37, 1280, 763}, {true, 32}, {},
                kCollapsedPill, {584, 37}},
           Case{"centred over the work area, not the monitor", screen, {64, 0, 1216, 800}, {}, {},
                kCollapsedPill, {616, 28}},
           Case{"the second monitor", second, second, {}, {}, kCollapsedPill, {2184, 28}},
           Case{"offset added", screen, screen, {}, {24, -12.5}, kCollapsedPill, {608, 16}},
           Case{"pushed down: 24 of its top edge stay on", screen, screen, {}, {0, 100000}, kCollapsedPill,
                {584, 776}},
           Case{"pushed up: 24 of its bottom stay on", screen, screen, {}, {0, -100000}, kExpandedPill,
                {360, -356}},
           Case{"pushed right", screen, screen, {}, {100000, 0}, kCollapsedPill, {1256, 28}},
           Case{"pushed left", screen, screen, {}, {-100000, 0}, kCollapsedPill, {-88, 28}},
           Case{"pushed right on the second monitor", second, second, {}, {1e9, 0}, kExpandedPill, {3176, 24}},
           Case{"an offset that is no number counts as 0", screen, screen, {}, {kNaN, kNaN}, kCollapsedPill,
                {584, 28}},
           Case{"an infinite offset is held at the edge", screen, screen, {}, {kInf, -kInf}, kCollapsedPill,
                {1256, 0}},
       }) {
    EXPECT_EQ(pill_position(c.monitor, c.work, c.notch, c.offset, c.form), c.at) << c.what;
  }
}

TEST(PillGeometry, FormFromTheWidth) {
  EXPECT_FALSE(pill_width_is_expanded(112));
  EXPECT_FALSE(pill_width_is_expanded(232));
  EXPECT_FALSE(pill_width_is_expanded(396));
  EXPECT_TRUE(pill_width_is_expanded(397));
  EXPECT_TRUE(pill_width_is_expanded(560));
}

TEST(PillGeometry, MovingKeepsTheOffsetUnclampedAndFinite) {
  PillOffset offset;
  for (int i = 0; i < 10; ++i) offset = moved_pill_offset(offset, 1, 0);
  EXPECT_EQ(pill_offset_text(offset), "240,0");
  // Pushed far past the right-hand edge on the way, the offset still counts
  // every step back.
  for (int i = 0; i < 100; ++i) offset = moved_pill_offset(offset, 1, 0);
  for (int i = 0; i < 110; ++i) offset = moved_pill_offset(offset, -1, 0);
  EXPECT_EQ(pill_offset_text(offset), "0,0");

  EXPECT_EQ(moved_pill_offset({0, 0}, 0, -2), (PillOffset{0, -48}));
  EXPECT_EQ(moved_pill_offset({1, 2}, 0.5, 0), (PillOffset{13, 2}));
  // A step that would leave the numbers behind is not taken.
  EXPECT_EQ(moved_pill_offset({5, 5}, 1e308, 0), (PillOffset{5, 5}));
  EXPECT_EQ(moved_pill_offset({1e308, 0}, 1e307, 0), (PillOffset{1e308, 0}));
}

TEST(PillGeometry, OffsetTextReadsBack) {
  for (PillOffset offset : {PillOffset{24, -48}, PillOffset{12.5, 0}, PillOffset{0.1, -0.30000000000000004},
                            PillOffset{1e300, -7}, PillOffset{-0.0, 3}}) {
    std::string text = pill_offset_text(offset);
    std::optional<PillOffset> back = parse_pill_offset(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, offset) << text;
  }
  EXPECT_EQ(pill_offset_text({24, -48}), "24,-48");
  EXPECT_EQ(pill_offset_text({12.5, 0}), "12.5,0");
}

}  // namespace
}  // namespace vorn::shell
