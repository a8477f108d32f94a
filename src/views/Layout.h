#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include "ShelfGeometry.h"

// The shelf's fixed geometry, in logical pixels.
namespace Layout {

inline constexpr double panelHeight = 210; // height of the shelf panel
inline constexpr double ropeTop = 10;      // the rope's height at both ends, from the top of the content
inline constexpr double spacing = ShelfGeometry::cardSpacing;
inline constexpr double cardWidth = 150;

// The rope's height at x, measured from the top of the content, for a rope spanning width: a parabola that
// sags by 1.8 % of the width (at most 30) in the middle. A width of 0 or less gives ropeTop.
double ropeY(double x, double width);

inline constexpr double edgeMargin = 100;   // content beyond the outermost card centres, both ends together
inline constexpr double slotBottom = 150.5; // every card slot ends here
inline constexpr double pegReach = 9.5;     // a slot's top lies this far above the rope at its centre

// The width of the shelf's content for `count` cards on a view `viewWidth` wide: the view's width while the
// cards fit, otherwise a spacing per card plus the margin, and then the content scrolls.
double contentWidth(int count, double viewWidth);

// The horizontal centre of the card at `index` of `count`, the cards centred as a group on the content.
double slotX(int index, int count, double contentWidth);

// The frame a card view is placed in when its centre is at x: cardWidth wide, from pegReach above the rope
// down to slotBottom.
QRectF slotFrame(double x, double contentWidth);

// Which ends of the view have cards beyond them (wholly or partly out of sight), from the cards'
// rectangles in the view's coordinates: there the shelf can be scrolled to show more.
struct Overflow {
    bool left = false;
    bool right = false;
    bool any() const { return left || right; }
    bool operator==(const Overflow &) const = default;
};
Overflow overflow(const QList<QRectF> &cardRects, double viewWidth);

// Half-open containment: left <= x < right and top <= y < bottom.
using ShelfGeometry::containsPoint;

} // namespace Layout
