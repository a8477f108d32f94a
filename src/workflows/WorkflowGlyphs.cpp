/*
 * Fits images into frames and draws small line icons from vector paths. paintWorkflowGlyph() maps
 * a 16 by 16 grid onto the target box, collects the strokes of the chosen glyph in one path and
 * draws it at the end. workflowIcon() renders the same drawing into a pixmap. Painters passed in
 * get their state back through save() and restore().
 */
#include "WorkflowGlyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Picks the largest size that fits with the proportions kept, enlarging small images too, and
// centres it. An image of 200 x 100 in a 100 x 100 frame at the origin gives (0, 25, 100, 50). An
// empty image or frame gives an empty rectangle, which paintFitted() takes as nothing to draw.
QRectF fittedRect(QSizeF image, const QRectF &frame) {
    if (image.isEmpty() || frame.isEmpty())
        return {};
    const QSizeF size = image.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void paintFitted(QPainter &painter, const QImage &image, const QRectF &frame) {
    const QRectF target = fittedRect(image.size(), frame);
    if (target.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void paintWorkflowGlyph(QPainter &painter, WorkflowGlyph glyph, const QRectF &box, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving before scaling keeps the box's corner in the caller's units; the other way round it
    // would be multiplied by the scale.
    painter.translate(box.topLeft());
    // From here on, coordinates run from 0 to 16 across the box. The pen scales along: in a box of
    // 40 the factor is 2.5 and the 1.6 stroke becomes 4 wide.
    painter.scale(box.width() / 16.0, box.height() / 16.0);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Without this, a brush left on the caller's painter would fill the outlines.
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (glyph) {
    case WorkflowGlyph::chevronLeft:
        path.moveTo(10, 3), path.lineTo(5, 8), path.lineTo(10, 13);
        break;
    case WorkflowGlyph::chevronRight:
        path.moveTo(6, 3), path.lineTo(11, 8), path.lineTo(6, 13);
        break;
    case WorkflowGlyph::pencil:
        path.moveTo(3, 13), path.lineTo(4, 10), path.lineTo(11, 3), path.lineTo(13, 5), path.lineTo(6, 12);
        path.closeSubpath();
        break;
    case WorkflowGlyph::pinSlash:
        // Adds just the diagonal; the pin itself comes from the next case, so the two cases must
        // stay adjacent and in this order.
        path.moveTo(2, 2), path.lineTo(14, 14);
        Q_FALLTHROUGH();
    case WorkflowGlyph::pin:
        path.moveTo(5.5, 2), path.lineTo(10.5, 2), path.moveTo(6.5, 2), path.lineTo(6, 7);
        path.moveTo(9.5, 2), path.lineTo(10, 7), path.moveTo(4, 9), path.lineTo(12, 9);
        path.moveTo(4, 9), path.lineTo(6, 7), path.lineTo(10, 7), path.lineTo(12, 9);
        path.moveTo(8, 9), path.lineTo(8, 14.5);
        break;
    case WorkflowGlyph::ellipsis:
        // The dots are filled and drawn directly, so the path stays empty and the drawPath() at
        // the end adds nothing.
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        for (const double x : {3.5, 8.0, 12.5})
            painter.drawEllipse(QPointF(x, 8), 1.4, 1.4);
        break;
    case WorkflowGlyph::trash:
        path.moveTo(2.5, 4), path.lineTo(13.5, 4), path.moveTo(6, 4), path.lineTo(6.5, 2),
            path.lineTo(9.5, 2);
        path.lineTo(10, 4), path.moveTo(4, 4), path.lineTo(5, 14), path.lineTo(11, 14), path.lineTo(12, 4);
        path.moveTo(7, 7), path.lineTo(7, 11.5), path.moveTo(9, 7), path.lineTo(9, 11.5);
        break;
    case WorkflowGlyph::undo:
        path.moveTo(6, 3), path.lineTo(2.5, 6.5), path.lineTo(6, 10), path.moveTo(2.5, 6.5);
        path.lineTo(10, 6.5), path.cubicTo(15, 6.5, 15, 13.5, 10, 13.5), path.lineTo(7, 13.5);
        break;
    case WorkflowGlyph::leftRight:
        path.moveTo(2, 8), path.lineTo(14, 8), path.moveTo(5, 5), path.lineTo(2, 8), path.lineTo(5, 11);
        path.moveTo(11, 5), path.lineTo(14, 8), path.lineTo(11, 11);
        break;
    case WorkflowGlyph::tray:
        path.moveTo(2, 9), path.lineTo(4, 3), path.lineTo(12, 3), path.lineTo(14, 9), path.lineTo(14, 13);
        path.lineTo(2, 13), path.closeSubpath(), path.moveTo(2, 9), path.lineTo(5.5, 9), path.lineTo(6.5, 11);
        path.lineTo(9.5, 11), path.lineTo(10.5, 9), path.lineTo(14, 9);
        break;
    case WorkflowGlyph::warning:
        path.moveTo(8, 2), path.lineTo(14.5, 13.5), path.lineTo(1.5, 13.5), path.closeSubpath();
        // The last stroke is just 0.1 long; the round caps turn it into the dot of the exclamation
        // mark.
        path.moveTo(8, 6), path.lineTo(8, 9.5), path.moveTo(8, 11.6), path.lineTo(8, 11.7);
        break;
    case WorkflowGlyph::photo:
        path.addRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
        path.moveTo(2, 12), path.lineTo(6, 8), path.lineTo(9, 11), path.lineTo(11, 9), path.lineTo(14, 12);
        path.addEllipse(QPointF(11, 6), 1, 1);
        break;
    }
    painter.drawPath(path);
    painter.restore();
}

QIcon workflowIcon(WorkflowGlyph glyph, const QColor &color, int size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels: size 16 at a ratio of 2 gives 32 x 32. Once the
    // ratio is set on it, painting still uses coordinates from 0 to size.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it has to be cleared before the strokes go on.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintWorkflowGlyph(painter, glyph, QRectF(0, 0, size, size), color);
    // The painter must let go of the pixmap before the icon takes it over.
    painter.end();
    return QIcon(pixmap);
}
