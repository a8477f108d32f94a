#include "ShelfStyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ShelfStyle ShelfStyle::fromPalette(const QPalette &palette, bool translucent) {
    ShelfStyle style;
    style.accent = palette.color(QPalette::Active, QPalette::Highlight);
    // The shelf's materials are light, so its text stays dark whatever the window colours are.
    style.primary = QColor(28, 28, 30);
    style.secondary = QColor(60, 60, 67, 160);
    style.capsuleText = QColor(60, 60, 67, 228);
    style.translucent = translucent;
    return style;
}

QFont ShelfStyle::font(double pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

double ShelfStyle::pixelDensity(const QPainter &painter) {
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return scale > 0 ? std::round(scale * 100) / 100 : 1.0;
}

QImage ShelfStyle::bitmap(const QRectF &area, double ratio, QPainter::RenderHints hints,
                          const std::function<void(QPainter &)> &draw) {
    QImage image((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(hints);
    painter.translate(-area.topLeft());
    paintInBands(painter, QRectF(area.topLeft(), QSizeF(image.size()) / ratio), ratio,
                 [&](const QRectF &) { draw(painter); });
    return image;
}

void ShelfStyle::paintInBands(QPainter &painter, const QRectF &rect, double ratio,
                              const std::function<void(const QRectF &band)> &paint) {
    const double step = bandRows / std::max(ratio, 0.01);
    for (double top = rect.top(); top < rect.bottom(); top += step) {
        const QRectF band(rect.left(), top, rect.width(), std::min(step, rect.bottom() - top));
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        paint(band);
        painter.restore();
    }
}

double ShelfStyle::lineHeight(const QFont &font, const QString &text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const double set = line.isValid() ? line.height() : 0;
    return std::max(set, QFontMetricsF(font).height());
}
