/*
 * Turns the text scale, work area, monitor and offset into sizes and points with plain arithmetic
 * and no state. Sizes are scaled and rounded; positions are worked in doubles, clamped to the
 * monitor and rounded last.
 */
#include "shell/pill/pill_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vorn::shell {
namespace {

// A menu bar's height: the pill never hangs higher than this below the top.
constexpr double kTopLine = 28;
// How much of the pill stays on its monitor, however far it is pushed.
constexpr double kKeptOnScreen = 24;

// A NaN offset would pass through std::clamp unchanged.
double number_or_zero(double v) { return std::isnan(v) ? 0 : v; }

int whole(double v) { return static_cast<int>(std::lround(v)); }

std::string shortest(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars without a precision writes the shortest text that reads back exactly; a failure
  // writes "0".
  return ec == std::errc() ? std::string(buf, end) : "0";
}

}  // namespace

bool pill_width_is_expanded(double logical_width) { return logical_width > kExpandedAbove; }

namespace {
// From 100 % to 300 %: a scale that is not a number counts as 100 %.
double bounded_scale(double text_scale) {
  constexpr double kLargestScale = 3;
  return std::isfinite(text_scale) ? std::clamp(text_scale, 1.0, kLargestScale) : 1.0;
}
}  // namespace

PillForm collapsed_pill(double text_scale) {
  double scale = bounded_scale(text_scale);
  return PillForm{static_cast<int>(std::lround(kCollapsedPill.width * scale)),
                  static_cast<int>(std::lround(kCollapsedPill.height * scale)), kCollapsedPill.gap};
}

PillForm expanded_pill(double text_scale, const PillRect& work_area) {
  double scale = bounded_scale(text_scale);
  double room_wide = work_area.width - 2 * kKeptOnScreen;
  double room_high = work_area.height - kTopLine - kKeptOnScreen;
  double width = std::min(kExpandedPill.width * scale, room_wide);
  double height = std::min(kExpandedPill.height * scale, room_high);
  // The floor comes after the work-area cap, so a small screen gets the minimum: a 1000-wide area
  // at scale 2 gives min(1120, 952) = 952, a 500-wide one min(560, 452) = 452, raised back to 560.
  return PillForm{static_cast<int>(std::lround(std::max<double>(width, kExpandedPill.width))),
                  static_cast<int>(std::lround(std::max<double>(height, kExpandedPill.height))),
                  kExpandedPill.gap};
}

// For example 98304 gives 1.0 and 147456 gives 1.5.
double text_scale_of_xft_dpi(int xft_dpi) { return xft_dpi > 0 ? xft_dpi / (96.0 * 1024) : 1.0; }

PillPoint pill_position(const PillRect& monitor, const PillRect& work_area, NotchInset notch,
                        PillOffset offset, PillForm form) {
  // Only a known notch not above 0 takes the monitor's top line alone; otherwise the lower edge
  // wins, e.g. monitor y 0 under a 32-high panel gives 32.
  double top = notch.known && !(notch.top > 0) ? monitor.y + kTopLine
                                               : std::max(monitor.y + kTopLine, work_area.y);
  double w = form.width;
  double h = form.height;
  double x = work_area.x + (work_area.width - w) / 2 + number_or_zero(offset.x);
  double y = top - form.gap + number_or_zero(offset.y);
  // The right edge stays at least 24 right of the monitor's left edge, and the left edge at least
  // 24 left of its right edge.
  x = std::clamp(x, monitor.x - w + kKeptOnScreen, monitor.x + monitor.width - kKeptOnScreen);
  y = std::clamp(y, monitor.y - h + kKeptOnScreen, monitor.y + monitor.height - kKeptOnScreen);
  return {whole(x), whole(y)};
}

PillOffset moved_pill_offset(PillOffset offset, double dx, double dy) {
  PillOffset moved{offset.x + dx * kPillStep, offset.y + dy * kPillStep};
  if (!std::isfinite(moved.x) || !std::isfinite(moved.y)) return offset;
  return moved;
}

std::string pill_offset_text(PillOffset offset) { return shortest(offset.x) + "," + shortest(offset.y); }

}  // namespace vorn::shell
