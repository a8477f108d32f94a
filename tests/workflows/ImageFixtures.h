#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Small image files made on the fly for the workflow tests.
namespace fixtures {

// A solid image of one colour (RGB32).
QImage solid(QSize size, QColor color);
// Writes the image in the given format ("png", "jpeg"); false on failure.
bool writeImage(const QString &path, const QImage &image, const char *format = "png", int quality = -1);
// A solid greyscale PNG: big sizes compress to a few kilobytes and decode to one byte a pixel.
bool writeGreyPng(const QString &path, QSize size, int grey = 255);
// A PNG whose header chunk claims this size and whose data chunk is not image data: probing succeeds,
// decoding fails.
bool writeHeaderOnlyPng(const QString &path, QSize size);
// A JPEG of the image carrying an EXIF orientation tag.
bool writeJpegWithOrientation(const QString &path, const QImage &image, int orientation);
bool writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// Fraction of the pixel square (x, y, 1, 1) that the rectangle covers (0...1).
double coverage(const QRectF &rect, int x, int y);

} // namespace fixtures
