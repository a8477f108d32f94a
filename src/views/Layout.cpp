#include "Layout.h"

#include <algorithm>

namespace Layout {

namespace {
constexpr double sagPerWidth = 0.018;
constexpr double maximumSag = 30;
} // namespace

double ropeY(double x, double width) {
    if (width <= 0)
        return ropeTop;
    const double t = x / width;
    const double sag = std::min(sagPerWidth * width, maximumSag);
    return ropeTop + 4 * sag * t * (1 - t);
}

double contentWidth(int count, double viewWidth) {
    return std::max(viewWidth, count * spacing + edgeMargin);
}

double slotX(int index, int count, double contentWidth) {
    return contentWidth / 2 - std::max(count - 1, 0) * spacing / 2 + spacing * index;
}

QRectF slotFrame(double x, double contentWidth) {
    const double top = ropeY(x, contentWidth) - pegReach;
    return QRectF(x - cardWidth / 2, top, cardWidth, slotBottom - top);
}

Overflow overflow(const QList<QRectF> &cardRects, double viewWidth) {
    // Within half a pixel counts as shown: rectangles are reported at fractional positions.
    constexpr double tolerance = 0.5;
    Overflow beyond;
    for (const QRectF &card : cardRects) {
        beyond.left = beyond.left || card.left() < -tolerance;
        beyond.right = beyond.right || card.right() > viewWidth + tolerance;
    }
    return beyond;
}

} // namespace Layout
