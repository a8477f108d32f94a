#include "RopePicture.h"

#include "Layout.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr double overhang = 20; // the rope runs this far beyond both ends of the content
constexpr double fade = 0.08;   // share of the content width over which each end fades out
constexpr double sagPerWidth = 0.018;
constexpr double maximumSag = 30;
constexpr double margin = 6; // around the curve, for the shadow below and the highlight above

double sagFor(double width) {
    return std::min(sagPerWidth * width, maximumSag);
}

struct Stroke {
    QColor colour;
    double lineWidth;
    double dy; // offset downwards
};

// Bottom to top: the shadow softened by a wider and fainter pass under it, the rope, the highlight.
std::array<Stroke, 4> strokes() {
    return {{
        {QColor(0, 0, 0, qRound(0.22 * 0.45 * 255)), 1.4 + 2 * 1.2, 1.2},
        {QColor(0, 0, 0, qRound(0.22 * 0.6 * 255)), 1.4, 1.2},
        {QColor::fromRgbF(0.55f, 0.55f, 0.55f), 1.2, 0},
        {QColor(255, 255, 255, qRound(0.45 * 255)), 0.4, -0.35},
    }};
}

// How opaque the rope is at x: clear at both ends of the content, opaque from 8 % in.
double fadeAt(double x, double width) {
    const double t = x / std::max(width, 1.0);
    if (t <= 0 || t >= 1)
        return 0;
    return std::min({t / fade, (1 - t) / fade, 1.0});
}
} // namespace

namespace RopePicture {

QRectF area(double width) {
    const double sag = sagFor(width);
    return QRectF(-overhang - margin, Layout::ropeTop - margin, width + 2 * (overhang + margin),
                  2 * sag + 2 * margin);
}

void stroke(QPainter &painter, double width) {
    const double sag = sagFor(width);
    QPainterPath rope;
    rope.moveTo(-overhang, Layout::ropeTop);
    rope.quadTo(width / 2, Layout::ropeTop + 2 * sag, width + overhang, Layout::ropeTop);
    for (const Stroke &s : strokes()) {
        QLinearGradient gradient(0, 0, std::max(width, 1.0), 0);
        QColor clear = s.colour;
        clear.setAlpha(0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(fade, s.colour);
        gradient.setColorAt(1 - fade, s.colour);
        gradient.setColorAt(1, clear);
        painter.save();
        painter.translate(0, s.dy);
        QPen pen(QBrush(gradient), s.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.strokePath(rope, pen);
        painter.restore();
    }
}

int bitmapColumns(double width, double ratio) {
    return (area(width).size() * ratio).toSize().width();
}

QImage bitmap(double width, double ratio) {
    return bitmap(width, ratio, 0, bitmapColumns(width, ratio));
}

QImage bitmap(double width, double ratio, int firstColumn, int columns) {
    const QRectF box = area(width);
    const QSize whole = (box.size() * ratio).toSize();
    firstColumn = std::clamp(firstColumn, 0, whole.width());
    columns = std::clamp(columns, 0, whole.width() - firstColumn);
    QImage image(QSize(columns, whole.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    const double sag = sagFor(width);
    // The curve from (-overhang, top) through the control point (width / 2, top + 2 sag) to
    // (width + overhang, top): its control point lies halfway across, so x runs evenly with the curve's
    // parameter t and y = top + 4 sag t (1 - t).
    const double x0 = -overhang, span = width + 2 * overhang;
    // Each stroke's colour, premultiplied by nothing yet: red, green, blue (0 ... 255) and opacity (0 ... 1).
    struct Ink {
        float red, green, blue, alpha;
        double lineWidth, dy;
    };
    std::array<Ink, 4> inks{};
    const auto all = strokes();
    for (size_t i = 0; i < all.size(); ++i)
        inks[i] = {float(all[i].colour.red()),
                   float(all[i].colour.green()),
                   float(all[i].colour.blue()),
                   float(all[i].colour.alphaF()),
                   all[i].lineWidth,
                   all[i].dy};
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int rows = image.height();
    for (int column = 0; column < image.width(); ++column) {
        const double x = box.left() + (firstColumn + column + 0.5) / ratio;
        const double t = (x - x0) / span;
        const double opacity = fadeAt(x, width);
        if (t < 0 || t > 1 || opacity <= 0)
            continue;
        const double y = Layout::ropeTop + 4 * sag * t * (1 - t);
        const double slope = 4 * sag * (1 - 2 * t) / span;
        const double stretch = std::sqrt(1 + slope * slope); // a stroke's height across a sloping curve
        for (const Ink &ink : inks) {
            const double half = ink.lineWidth * stretch / 2;
            // The stroke's run in this column, in device rows.
            const double top = (y + ink.dy - half - box.top()) * ratio,
                         bottom = (y + ink.dy + half - box.top()) * ratio;
            const int first = std::max(0, int(std::floor(top))),
                      last = std::min(rows - 1, int(std::ceil(bottom)) - 1);
            const float alpha = ink.alpha * float(opacity);
            for (int row = first; row <= last; ++row) {
                const float covered = float(std::min(bottom, row + 1.0) - std::max(top, double(row)));
                const float a = alpha * std::clamp(covered, 0.0f, 1.0f);
                if (a <= 0)
                    continue;
                QRgb &pixel = reinterpret_cast<QRgb *>(bits + row * stride)[column];
                const float keep = 1 - a;
                pixel = qRgba(int(ink.red * a + float(qRed(pixel)) * keep + 0.5f),
                              int(ink.green * a + float(qGreen(pixel)) * keep + 0.5f),
                              int(ink.blue * a + float(qBlue(pixel)) * keep + 0.5f),
                              int(255 * a + float(qAlpha(pixel)) * keep + 0.5f));
            }
        }
    }
    return image;
}

} // namespace RopePicture
