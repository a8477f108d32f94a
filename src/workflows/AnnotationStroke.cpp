#include "AnnotationStroke.h"

#include <QFont>
#include <QFontDatabase>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr qreal arrowHeadLengthPerWidth = 5;
constexpr qreal arrowHeadHalfAngleDegrees = 30;
// Text is laid out in a box this large with its bottom-left corner on the anchor, so it never wraps or clips.
constexpr qreal textLayoutExtent = 1'000'000;

QFont textFont(const QPainter &painter, qreal fontSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Sizes are in image pixels; a point size keeps the fraction that a pixel size would round away.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    font.setPointSizeF(qMax<qreal>(fontSize, 0.01) * 72.0 / (dpi > 0 ? dpi : 72));
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QList<QPointF> arrowHeadEnds(QPointF first, QPointF last, qreal width) {
    const QPointF delta = last - first;
    if (qHypot(delta.x(), delta.y()) <= width)
        return {};
    const qreal theta = qAtan2(delta.y(), delta.x());
    const qreal head = arrowHeadLengthPerWidth * width;
    const qreal spread = qDegreesToRadians(arrowHeadHalfAngleDegrees);
    return {last - QPointF(head * qCos(theta - spread), head * qSin(theta - spread)),
            last - QPointF(head * qCos(theta + spread), head * qSin(theta + spread))};
}

void AnnotationStroke::draw(QPainter &painter) const {
    if (points.isEmpty())
        return;
    painter.save();
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF first = points.first();
    const QPointF last = points.last();
    switch (tool) {
    case AnnotationTool::pen:
        if (points.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(first, width / 2, width / 2);
        } else {
            QPainterPath path(first);
            for (qsizetype i = 1; i < points.size(); ++i)
                path.lineTo(points[i]);
            painter.drawPath(path);
        }
        break;
    case AnnotationTool::arrow: {
        const QList<QPointF> head = arrowHeadEnds(first, last, width);
        if (head.isEmpty())
            break;
        QPainterPath path(first);
        path.lineTo(last);
        for (const QPointF &end : head) {
            path.moveTo(last);
            path.lineTo(end);
        }
        painter.drawPath(path);
        break;
    }
    case AnnotationTool::rectangle:
        painter.drawRect(QRectF(first, last).normalized());
        break;
    case AnnotationTool::text: {
        // The anchor is the bottom-left corner of the text, which runs to the right and upwards.
        painter.setFont(textFont(painter, fontSize));
        const QRectF box(first.x(), first.y() - textLayoutExtent, textLayoutExtent, textLayoutExtent);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, text);
        break;
    }
    }
    painter.restore();
}
