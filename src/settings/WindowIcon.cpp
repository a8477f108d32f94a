#include "WindowIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};
const QColor backdrop(46, 94, 170);
const QColor rope(236, 226, 206);
const QColor card(255, 255, 255);
const QColor pin(232, 146, 52);

QPixmap drawn(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 64.0, side / 64.0); // drawn on a 64-unit square
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdrop);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);

    QPainterPath line;
    line.moveTo(6, 16);
    line.quadTo(32, 30, 58, 16);
    painter.setPen(QPen(rope, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);

    // Two cards hanging from the rope, slightly turned, each held by a pin.
    for (const auto &[x, y, angle] : {std::tuple{21.0, 21.5, -6.0}, std::tuple{43.0, 21.5, 5.0}}) {
        painter.save();
        painter.translate(x, y);
        painter.rotate(angle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(card);
        painter.drawRoundedRect(QRectF(-9, 0, 18, 24), 2.5, 2.5);
        painter.setBrush(pin);
        painter.drawRoundedRect(QRectF(-2, -4, 4, 8), 1.5, 1.5);
        painter.restore();
    }
    return pixmap;
}
} // namespace

QIcon windowIcon() {
    QIcon icon;
    for (const int side : iconSizes)
        icon.addPixmap(drawn(side));
    return icon;
}
