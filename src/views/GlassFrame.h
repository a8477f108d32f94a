#pragma once

#include <QColor>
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

// Fills the shape with the material. Without a compositor the opaque material also gets a border that sets it
// off from the panel (see opaqueBorder), so that buttons and capsules read as controls.
void fillMaterial(QPainter &painter, const QPainterPath &path, Material material, bool translucent);

// The material's colour: see-through over a compositor, otherwise opaque and lighter than the panel.
QColor materialColour(Material material, bool translucent);
// What the panel shows behind the shelf where no compositor runs (the shelf's own backdrop).
QColor opaqueBackdrop();
// The outline of every opaque material: at least 3:1 against the backdrop, like any control's boundary.
QColor opaqueBorder();
inline constexpr double opaqueBorderWidth = 1;
// Draws that outline just inside the shape; nothing over a compositor.
void paintBorder(QPainter &painter, const QPainterPath &path, bool translucent);

// The glass frame: ultra-thin material filling the shape, a light rim (0.75 wide, white from 0.55 opacity at
// the top to 0.12 at the bottom) and a faint dark outline (0.5 wide, black at 0.10) just outside it.
void paintFrame(QPainter &painter, const QRectF &rect, GlassShape form, double cornerRadius,
                bool translucent);

// The two strokes of the frame alone, for callers that fill the shape themselves.
void paintRim(QPainter &painter, const QRectF &rect, GlassShape form, double cornerRadius);

} // namespace Glass
