#include "ShelfGeometry.h"

namespace ShelfGeometry {

bool containsPoint(const QRectF &rect, const QPointF &point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

QRectF grown(const QRectF &rect, double by) {
    return rect.adjusted(-by, -by, by, by);
}

} // namespace ShelfGeometry
