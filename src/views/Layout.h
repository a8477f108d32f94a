#pragma once

// The shelf's fixed geometry, in logical pixels.
namespace Layout {

inline constexpr double panelHeight = 210; // height of the shelf panel
inline constexpr double ropeTop = 10;      // the rope's height at both ends, from the top of the content
inline constexpr double spacing = 174;     // distance between the centres of neighbouring cards
inline constexpr double cardWidth = 150;

// The rope's height at x, measured from the top of the content, for a rope spanning width: a parabola that
// sags by 1.8 % of the width (at most 30) in the middle. A width of 0 or less gives ropeTop.
double ropeY(double x, double width);

} // namespace Layout
