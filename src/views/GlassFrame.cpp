/*
 * Paints the backing of a control in layers: a path is built from a rectangle, filled with a
 * material colour, then stroked along its edge. The translucent flag picks a see-through tint
 * without a border, or an opaque colour with one. One entry point runs every step, another leaves
 * out the rim for a path the caller already has. No state is kept between calls, and the stroking
 * functions save and restore the painter around their own changes.
 */
#include "GlassFrame.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {
constexpr double rimWidth = 0.75;
constexpr double outlineWidth = 0.5;
constexpr double outlineGrowth = 0.5;

} // namespace

namespace Glass {

QColor materialColour(Material material, bool translucent) {
    // Opaque materials are lighter than the backdrop, so a control stands out from the panel as a light
    // surface within its border.
    switch (material) {
    case Material::ultraThin:
        return translucent ? QColor(250, 250, 252, 110) : QColor(251, 251, 252);
    case Material::regular:
        return translucent ? QColor(246, 246, 248, 205) : QColor(255, 255, 255);
    }
    return Qt::white;
}

QColor opaqueBackdrop() {
    return QColor(239, 239, 239);
}

QColor opaqueBorder() {
    return QColor(128, 128, 134);
}

void paintBorder(QPainter &painter, const QPainterPath &path, bool translucent) {
    if (translucent)
        return;
    // Twice the width, clipped to the shape: the outline lies wholly inside, also where the shape fills its
    // widget.
    painter.save();
    // Intersecting keeps any clip the caller has set. The pen is 2 wide and centred on the path,
    // so 1 falls outside and is cut away, leaving a border 1 wide.
    painter.setClipPath(path, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(opaqueBorder(), 2 * opaqueBorderWidth));
    painter.drawPath(path);
    painter.restore();
}

QPainterPath shape(const QRectF &rect, GlassShape form, double cornerRadius) {
    QPainterPath path;
    switch (form) {
    case GlassShape::circle: {
        const double side = std::min(rect.width(), rect.height());
        // A 40 by 24 rect gives a side of 24, so the circle starts 8 in from the left.
        path.addEllipse(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
        break;
    }
    case GlassShape::capsule: {
        const double radius = std::min(rect.width(), rect.height()) / 2;
        path.addRoundedRect(rect, radius, radius);
        break;
    }
    case GlassShape::roundedRect:
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        break;
    }
    return path;
}

void fillMaterial(QPainter &painter, const QPainterPath &path, Material material, bool translucent) {
    painter.fillPath(path, materialColour(material, translucent));
    paintBorder(painter, path, translucent);
}

void paintRim(QPainter &painter, const QRectF &rect, GlassShape form, double cornerRadius) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QLinearGradient light(rect.topLeft(), rect.bottomLeft());
    light.setColorAt(0, QColor(255, 255, 255, qRound(0.55 * 255)));
    light.setColorAt(1, QColor(255, 255, 255, qRound(0.12 * 255)));
    painter.setPen(QPen(QBrush(light), rimWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape(rect, form, cornerRadius));

    // The outline is centred 0.5 outside rect and covers 0.25 to 0.75 beyond it. The rim reaches
    // 0.375 out, so the two overlap slightly.
    const QRectF grown = rect.adjusted(-outlineGrowth, -outlineGrowth, outlineGrowth, outlineGrowth);
    const double grownRadius = cornerRadius; // the same shape in a frame grown on every side
    painter.setPen(
        QPen(QColor(0, 0, 0, qRound(0.10 * 255)), outlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape(grown, form, grownRadius));
    painter.restore();
}

void paintFrame(QPainter &painter, const QRectF &rect, GlassShape form, double cornerRadius,
                bool translucent) {
    const QPainterPath outline = shape(rect, form, cornerRadius);
    // The fill comes first because the strokes must lie over it.
    painter.fillPath(outline, materialColour(Material::ultraThin, translucent));
    paintRim(painter, rect, form, cornerRadius);
    paintBorder(painter, outline, translucent);
}

} // namespace Glass
