#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;

// The translucent backings of the shelf. Translucency needs a compositor: without one every material is
// painted as an opaque equivalent, so nothing shows black through it.
enum class GlassShape { roundedRect, circle, capsule };
enum class Material { ultraThin, regular };

namespace Glass {

// The outline of a backing: a circle (centred in rect, its smaller side as diameter), a capsule, or a
// rectangle with rounded corners of cornerRadius.
QPainterPath shape(const QRectF &rect, GlassShape form, double cornerRadius = 0);

void fillMaterial(QPainter &painter, const QPainterPath &path, Material material, bool translucent);

// The glass frame: ultra-thin material filling the shape, a light rim (0.75 wide, white from 0.55 opacity at
// the top to 0.12 at the bottom) and a faint dark outline (0.5 wide, black at 0.10) just outside it.
void paintFrame(QPainter &painter, const QRectF &rect, GlassShape form, double cornerRadius,
                bool translucent);

// The two strokes of the frame alone, for callers that fill the shape themselves.
void paintRim(QPainter &painter, const QRectF &rect, GlassShape form, double cornerRadius);

} // namespace Glass
