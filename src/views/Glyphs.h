/*
 * Declares icon painters that share one calling pattern and hand the painter back in the state
 * they received it. Where a weight is taken, it is the stroke width in the painter's units; the
 * others derive their line widths from the box, so they thicken as it grows.
 */
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The shelf's small icons, drawn as our own paths inside the given square.
namespace Glyphs {

void checkmarkCircle(QPainter &painter, const QRectF &box, const QColor &colour, double weight);
void gear(QPainter &painter, const QRectF &box, const QColor &colour, double weight);
void cross(QPainter &painter, const QRectF &box, const QColor &colour, double weight);
// The tick spans the whole box here, whereas checkmarkCircle fits it into the middle 60 percent.
void checkmark(QPainter &painter, const QRectF &box, const QColor &colour, double weight);
void lock(QPainter &painter, const QRectF &box, const QColor &colour);

// The toolbar icons.
void crossCircleFilled(QPainter &painter, const QRectF &box, const QColor &colour);
void pin(QPainter &painter, const QRectF &box, const QColor &colour);
void pinSlash(QPainter &painter, const QRectF &box, const QColor &colour);
void pencilTip(QPainter &painter, const QRectF &box, const QColor &colour);
void ellipsis(QPainter &painter, const QRectF &box, const QColor &colour);
void undoArrow(QPainter &painter, const QRectF &box, const QColor &colour);

} // namespace Glyphs
