#pragma once

#include <QImage>
#include <QUrl>

// A thumbnail of an image file: the first image, orientation applied, the longest side at most maxPixels
// (never enlarged). A null image when the file cannot be read or is not an image. Decodes synchronously on
// the calling thread. HEIC/HEIF files are read through libheif. A PNG whose colour chunks name another colour
// than sRGB is converted to sRGB as the intake converts it. A PNG the streaming decoder takes (PngRows.h) is
// reduced band by band as it is decoded, never held whole: the thumbnail the intake makes of it.
QImage makeThumbnail(const QUrl &fileUrl, int maxPixels);

// Raises QImageReader's allocation limit once so that images up to 40 megapixels decode at full size.
void raiseImageAllocationLimit();
