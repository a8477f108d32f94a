#pragma once

class QImage;
class QPainter;
class QRect;
class QRectF;

// Draws part of an opaque picture turned, scaled and moved by the painter's transform, sampling the nearest
// pixel, straight into the image the painter paints on: a tight loop per row of device pixels where the
// raster engine's general path for a turned picture costs several times as much. A device pixel is painted
// when its centre lies inside `target`, so the edge is the hard edge the painter draws without
// antialiasing. With `block` 2 a sample serves a square of 2 x 2 device pixels (the edge stays exact to the
// device pixel): for a picture that moves fast across most of a screen with many pixels.
namespace NearestBlit {
// Draws `source` (pixels of `image`) into `target` (the painter's coordinates), within `deviceArea` and the
// painter's system clip. False, having drawn nothing, where the painter, its image, its state or the picture
// do not allow it (not the raster engine on an image of 32-bit pixels, a picture with transparency, an
// opacity, a projective transform): the caller then draws through the painter.
bool draw(QPainter &painter, const QRectF &target, const QImage &image, const QRectF &source,
          const QRect &deviceArea, int block = 1);
} // namespace NearestBlit
