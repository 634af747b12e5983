// Where the pill goes and how big it is, in logical points (y grows
// downwards from the top of the desktop): its two forms, the form test on the
// window's width, the position on a monitor and its work area with the
// person's offset, and moving that offset. Pure.
#pragma once

#include <string>

#include "shell/app/pill_offset.h"

namespace vorn::shell {

struct PillForm {
  int width = 0;
  int height = 0;
  int gap = 0;  // how far above the top line the form starts
};

inline constexpr PillForm kExpandedPill{560, 380, 4};
inline constexpr PillForm kCollapsedPill{112, 24, 0};
// The page uses the same boundary on its own width until the panel has said
// which form it made.
inline constexpr double kExpandedAbove = 396;
// One step of move_pill.
inline constexpr double kPillStep = 24;

struct PillRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The camera notch's top inset, once read. X11 reports none: the flag stays
// false there, and the pill hangs below the work area's top edge (a panel).
struct NotchInset {
  bool known = false;
  double top = 0;
};

struct PillPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PillPoint&) const = default;
};

// The collapsed form at the desktop's text scale (1 for 100 %). The scale
// zooms the page inside, so the window grows with it and the page keeps the
// room of 112 x 24 CSS pixels its chip is laid out for (at 200 % the chip
// once read "1…" for the count). A scale below 100 % keeps the form; one
// above 300 % is taken as 300 %, so the dot never reads as the picker's
// width. A scale that is not a number counts as 100 %.
PillForm collapsed_pill(double text_scale);

// The picker at the desktop's text scale, grown as the dot is (its page then
// lays out as at 100 %), but never past the work area, less 24 points a side
// and below the top line; never smaller than 560 x 380 either (a screen too
// small for that keeps the page's own narrow layout).
PillForm expanded_pill(double text_scale, const PillRect& work_area);

// The desktop's text scale as GTK holds it: its fonts' resolution in 1024ths
// of a dot per inch, 96 dots per inch being 100 %; -1 (or any value not
// above 0) is the default, 100 %.
double text_scale_of_xft_dpi(int xft_dpi);

// Expanded when the logical width is above 396.
bool pill_width_is_expanded(double logical_width);

// Centred over the work area, hanging from the top line (28 below the
// monitor's top, or the work area's top when that is lower, unless a known
// notch of 0 says the menu bar is 28 high), `gap` higher, moved by the
// offset, and kept with at least 24 points on the monitor. A component of the
// offset that is not a number counts as 0.
PillPoint pill_position(const PillRect& monitor, const PillRect& work_area, NotchInset notch,
                        PillOffset offset, PillForm form);

// The offset after a move of (dx, dy) steps of 24. A move whose result is not
// finite leaves the offset as it was.
PillOffset moved_pill_offset(PillOffset offset, double dx, double dy);

// The setting `pill_offset`: "x,y", each the shortest decimal text that reads
// back to the same number ("240,0", "12.5,-48").
std::string pill_offset_text(PillOffset offset);

}  // namespace vorn::shell
