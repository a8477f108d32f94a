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

} // namespace Layout
