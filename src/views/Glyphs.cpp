#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {
QPen strokePen(const QColor &colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPainterPath tick(const QRectF &box) {
    QPainterPath path;
    path.moveTo(box.left() + 0.18 * box.width(), box.top() + 0.52 * box.height());
    path.lineTo(box.left() + 0.42 * box.width(), box.top() + 0.75 * box.height());
    path.lineTo(box.left() + 0.82 * box.width(), box.top() + 0.27 * box.height());
    return path;
}
} // namespace

namespace Glyphs {

void checkmarkCircle(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(colour, weight));
    const double inset = weight / 2;
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    painter.drawPath(
        tick(box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2)));
    painter.restore();
}

void gear(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    const double outer = box.width() / 2;
    const double inner = outer * 0.74;
    constexpr int teeth = 8;
    QPainterPath body;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: two points on the outer radius, then two in the valley.
        const double angle = (i - 0.5) * std::numbers::pi * 2 / (teeth * 4);
        const double radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        i == 0 ? body.moveTo(point) : body.lineTo(point);
    }
    body.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, outer * 0.32, outer * 0.32);
    painter.setPen(strokePen(colour, weight * 0.5));
    painter.setBrush(colour);
    painter.drawPath(body.subtracted(hole));
    painter.restore();
}

void cross(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(colour, weight));
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomLeft());
    painter.restore();
}

void checkmark(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(colour, weight));
    painter.drawPath(tick(box));
    painter.restore();
}

void lock(QPainter &painter, const QRectF &box, const QColor &colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = box.width(), h = box.height();
    const QRectF body(box.left(), box.top() + 0.45 * h, w, 0.55 * h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(body, w * 0.12, w * 0.12);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, w * 0.16, Qt::SolidLine, Qt::FlatCap));
    const QRectF shackle(box.left() + 0.2 * w, box.top() + 0.05 * h, 0.6 * w, 0.7 * h);
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    painter.restore();
}

} // namespace Glyphs
