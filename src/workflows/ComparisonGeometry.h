#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

// Where the comparison window draws its parts in an image area of a given size (origin top-left).
namespace ComparisonGeometry {

inline constexpr double sideBySideSpacing = 12;
inline constexpr double dividerLineWidth = 2;
inline constexpr double handleDiameter = 38; // a 13-point glyph (about 18 high) padded by 10 on every side
inline constexpr double handleOffset = 19;

// The two frames of side-by-side mode: each (W - 12) / 2 wide and the full height.
QRectF leftFrame(QSizeF area);
QRectF rightFrame(QSizeF area);
// The divider fraction for a pointer at x in an area of this width: x / max(W, 1), clamped to 0...1.
double fractionAt(double x, double width);
// The part of the area left of the divider, where the first image shows.
QRectF maskRect(QSizeF area, double fraction);
// The white divider line: 2 wide, full height, starting at W × fraction − 1.
QRectF lineRect(QSizeF area, double fraction);
// The round handle, starting at W × fraction − 19 and centred vertically.
QRectF handleRect(QSizeF area, double fraction);
// The spoken value of the divider: the whole percentage, truncated, followed by "%".
QString percentText(double fraction);

} // namespace ComparisonGeometry
