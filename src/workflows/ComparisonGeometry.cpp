/*
 * Pure arithmetic that turns an area's size and a divider fraction into rectangles, and a
 * pointer's x into a fraction; no state is kept.
 */
#include "ComparisonGeometry.h"

#include <algorithm>
#include <cmath>

namespace ComparisonGeometry {

QRectF leftFrame(QSizeF area) {
    return QRectF(0, 0, std::max(0.0, (area.width() - sideBySideSpacing) / 2), area.height());
}

QRectF rightFrame(QSizeF area) {
    const double width = std::max(0.0, (area.width() - sideBySideSpacing) / 2);
    // An area 960 wide gives frames of 474, this one starting at 486; below 12 wide both widths
    // stop at 0.
    return QRectF(width + sideBySideSpacing, 0, width, area.height());
}

double fractionAt(double x, double width) {
    return std::clamp(x / std::max(width, 1.0), 0.0, 1.0);
}

QRectF maskRect(QSizeF area, double fraction) {
    return QRectF(0, 0, area.width() * fraction, area.height());
}

QRectF lineRect(QSizeF area, double fraction) {
    return QRectF(area.width() * fraction - dividerLineWidth / 2, 0, dividerLineWidth, area.height());
}

QRectF handleRect(QSizeF area, double fraction) {
    return QRectF(area.width() * fraction - handleOffset, (area.height() - handleDiameter) / 2,
                  handleDiameter, handleDiameter);
}

QString percentText(double fraction) {
    // Truncation can land one lower than expected: 0.29 * 100 is just under 29 in binary floating
    // point, which gives "28%".
    return QString::number(static_cast<long long>(std::trunc(fraction * 100))) + QLatin1Char('%');
}

} // namespace ComparisonGeometry
