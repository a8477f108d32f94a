#pragma once

#include "Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// What an image file's header says, read without decoding pixels.
struct ImageHeader {
    QSize storedSize;    // pixel size as stored, before orientation
    int orientation = 1; // EXIF orientation 1...8 (1 = upright)
    QByteArray format;   // "png", "jpeg", "heic", ...
    // The size once the orientation is applied (orientations 5...8 exchange width and height).
    QSize uprightSize() const;
};

// Header of the first image of a file or of in-memory data. HEIC/HEIF goes through libheif, everything else
// through QImageReader (with the image-formats plugins: TIFF, WebP). Failures name the step that failed.
Result<ImageHeader> probeImageFile(const QString &path);
Result<ImageHeader> probeImageData(const QByteArray &data);

// The first image decoded with its orientation applied. maxLongestSide > 0 scales it down (never up) so its
// longest side is at most that many pixels; 0 decodes at full size. A file that decodes only partly (a
// truncated PNG or JPEG) is a failure, not a half image.
Result<QImage> readImageFile(const QString &path, int maxLongestSide = 0);
Result<QImage> readImageData(const QByteArray &data, int maxLongestSide = 0);

// Whether JPEG data runs through to its end marker (a file still being written does not).
bool isCompleteJpegData(const QByteArray &data);
