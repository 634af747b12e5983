/*
 * Checks the pill's geometry as plain arithmetic on rectangles, with no display. It covers where
 * pill_position places the collapsed and expanded forms, how collapsed_pill and expanded_pill size
 * them for a text scale, which widths count as expanded, and how offsets move and read back from
 * text. The cases bear out that rectangles are x, y, width, height: the work area {64, 0, 1216,
 * 800} centres the 112-wide dot at 64 + (1216 - 112) / 2 = 616.
 */
#include "shell/pill/pill_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/app/pill_offset.h"

namespace vorn::shell {
namespace {

// Offsets that are not numbers, or are infinite, must still give a finite position on screen.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The expected points follow from a 112 x 24 dot and a 560 x 380 picker. x is the work area's
// centre less half the width, e.g. (1280 - 112) / 2 = 584. y is 28 for the dot and 24 for the
// picker, or the work area's top when that is lower, unless a notch is known.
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
  // Clamped cases keep 24 pixels on screen. Pushed down, y = 800 - 24 = 776; pushed up, the picker
  // sits at 24 - 380 = -356; pushed left, x = 24 - 112 = -88. An offset of -12.5 gives 15.5,
  // expected as 16.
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

// The limit lies between 396 and 397, so the largest dot (336, at scale 3) stays collapsed and the
// smallest picker (560) counts as expanded.
TEST(PillGeometry, FormFromTheWidth) {
  EXPECT_FALSE(pill_width_is_expanded(112));
  EXPECT_FALSE(pill_width_is_expanded(232));
  EXPECT_FALSE(pill_width_is_expanded(396));
  EXPECT_TRUE(pill_width_is_expanded(397));
  EXPECT_TRUE(pill_width_is_expanded(560));
}

// The dot grows with the desktop's text scale, which zooms its page: the page
// keeps its 112 x 24 CSS pixels. Before, the window stayed 112 x 24 and at
// 200 % its chip read "1…" for 115 conversations.
TEST(PillGeometry, TheDotGrowsWithTheTextScale) {
  struct Case {
    double scale;
    int width, height;
  } cases[] = {
      {1, 112, 24},   {1.25, 140, 30}, {1.5, 168, 36}, {1.75, 196, 42}, {2, 224, 48},
      {0.8, 112, 24}, {3, 336, 72},    {5, 336, 72},   {std::nan(""), 112, 24},
  };
  // The scale is held within 1 to 3 and NaN counts as 1. So 1.25 gives 140 x 30, 0.8 gives the 100
  // % size, and 5 gives the size at 3.
  for (const Case& c : cases) {
    PillForm form = collapsed_pill(c.scale);
    EXPECT_EQ(form.width, c.width) << c.scale;
    EXPECT_EQ(form.height, c.height) << c.scale;
    EXPECT_FALSE(pill_width_is_expanded(form.width)) << c.scale;
  }
  // 96 * 1024 reads as scale 1 and twice that as 2; zero and negative values give 1.
  EXPECT_EQ(text_scale_of_xft_dpi(-1), 1);
  EXPECT_EQ(text_scale_of_xft_dpi(0), 1);
  EXPECT_EQ(text_scale_of_xft_dpi(96 * 1024), 1);
  EXPECT_EQ(text_scale_of_xft_dpi(2 * 96 * 1024), 2);
}

// The picker grows too, so its page lays out as at 100 % (at 200 % it was
// 280 x 190 CSS pixels: its heading and subtitle cut, two rows and a half
// shown), as far as the work area leaves room; never smaller than at 100 %.
TEST(PillGeometry, ThePickerGrowsWithTheTextScaleWithinTheWorkArea) {
  PillRect large{0, 0, 3840, 2160};
  PillRect small{0, 28, 1280, 692};
  PillRect tiny{0, 0, 500, 300};
  struct Case {
    double scale;
    PillRect work;
    int width, height;
  } cases[] = {
      {1, large, 560, 380},    {1.5, large, 840, 570},  {2, large, 1120, 760}, {0.5, large, 560, 380},
      {2, small, 1120, 640},   {3, small, 1232, 640},   {1.25, small, 700, 475}, {2, tiny, 560, 380},
      {std::nan(""), large, 560, 380},
  };
  // The 560 x 380 size is scaled, then shrunk to the room the work area leaves, but never below
  // 560 x 380. On the small area, scale 3 gives 1232 x 640, and the tiny area still gets 560 x
  // 380.
  for (const Case& c : cases) {
    PillForm form = expanded_pill(c.scale, c.work);
    EXPECT_EQ(form.width, c.width) << c.scale << " on " << c.work.width;
    EXPECT_EQ(form.height, c.height) << c.scale << " on " << c.work.width;
    EXPECT_EQ(form.gap, kExpandedPill.gap);
    EXPECT_TRUE(pill_width_is_expanded(form.width));
  }
}

TEST(PillGeometry, MovingKeepsTheOffsetUnclampedAndFinite) {
  PillOffset offset;
  for (int i = 0; i < 10; ++i) offset = moved_pill_offset(offset, 1, 0);
  EXPECT_EQ(pill_offset_text(offset), "240,0");
  // Pushed far past the right-hand edge on the way, the offset still counts
  // every step back.
  for (int i = 0; i < 100; ++i) offset = moved_pill_offset(offset, 1, 0);
  // The offset itself is not clamped, since clamping is left to pill_position, so 110 steps back
  // exactly undo the 110 taken.
  for (int i = 0; i < 110; ++i) offset = moved_pill_offset(offset, -1, 0);
  EXPECT_EQ(pill_offset_text(offset), "0,0");

  EXPECT_EQ(moved_pill_offset({0, 0}, 0, -2), (PillOffset{0, -48}));
  EXPECT_EQ(moved_pill_offset({1, 2}, 0.5, 0), (PillOffset{13, 2}));
  // A step that would leave the numbers behind is not taken.
  EXPECT_EQ(moved_pill_offset({5, 5}, 1e308, 0), (PillOffset{5, 5}));
  // 24 * 1e307 alone is beyond the largest double, so the step is refused.
  EXPECT_EQ(moved_pill_offset({1e308, 0}, 1e307, 0), (PillOffset{1e308, 0}));
}

// The text keeps enough digits to read back exactly, 0.1 and -0.30000000000000004 included, and
// writes whole numbers with no fraction.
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
