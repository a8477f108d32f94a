#pragma once

#include <QPointF>
#include <QRectF>

// Geometry every layer of the shelf shares, in logical pixels: the model's hit testing and drag order, the views'
// layout and the panel's pass-through regions.
namespace ShelfGeometry {

inline constexpr double cardSpacing = 174; // distance between the centres of neighbouring cards

// Half-open containment: left <= x < right, top <= y < bottom (QRectF::contains includes the far edges).
bool containsPoint(const QRectF &rect, const QPointF &point);

// rect grown by `by` on every side.
QRectF grown(const QRectF &rect, double by);

} // namespace ShelfGeometry
