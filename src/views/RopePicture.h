#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// The shelf's rope: three strokes of one sagging curve (a soft shadow, the grey rope, a thin highlight), each
// fading out over the outer 8 % of the content at both ends.
namespace RopePicture {

// The part of the content the rope covers for a content `width`, with room for its shadow.
QRectF area(double width);

// The rope stroked through the painter, shape by shape: the picture the bitmap below is compared with.
void stroke(QPainter &painter, double width);

// The same rope as a bitmap of area(width) at a pixel density. The rope is a parabola that is nowhere steeper
// than a few degrees, so each column of pixels is covered by a vertical run of each stroke whose length and
// place follow from the curve at that column: made column by column, it costs a fraction of a millisecond
// where the painter's stroker takes ten or more for a full-width rope.
QImage bitmap(double width, double ratio);

// The device-pixel columns [firstColumn, firstColumn + columns) of that bitmap (fewer at its right end; empty
// past it), pixel for pixel the same: a long content's rope is made in pieces, and only where it shows.
QImage bitmap(double width, double ratio, int firstColumn, int columns);

// The width in device pixels of the whole bitmap for a content `width`.
int bitmapColumns(double width, double ratio);

} // namespace RopePicture
