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

// The value QImageWriter takes for a PNG's compression to get a zlib level: Qt 6 takes 0...100 there and
// deflates at value * 9 / 91, so zlib's fastest level, 1, is 11; a 1 would store the pixels uncompressed.
constexpr int pngWriterCompression(int zlibLevel) {
    return (zlibLevel * 91 + 8) / 9;
}

// The largest image file read whole (HEIF headers, decoding): files beyond it are refused before any byte is
// read, whatever the caller; callers with a lower limit pass their own.
inline constexpr qint64 maxImageFileBytes = 268'435'456; // 256 MiB

// The bytes of an image file, read as readRegularFile (RegularFile.h) reads them: never blocking on a FIFO or
// a device, and at most maxBytes.
Result<QByteArray> readImageFileBytes(const QString &path, qint64 maxBytes = maxImageFileBytes);

// Header of the first image of a file or of in-memory data. HEIC/HEIF goes through libheif, everything else
// through QImageReader (with the image-formats plugins: TIFF, WebP). Failures name the step that failed.
Result<ImageHeader> probeImageFile(const QString &path);
Result<ImageHeader> probeImageData(const QByteArray &data);

// The first image decoded with its orientation applied. maxLongestSide > 0 scales it down (never up) so its
// longest side is at most that many pixels; 0 decodes at full size. A file that decodes only partly (a
// truncated PNG or JPEG) is a failure, not a half image. The file is read through readRegularFile (at most
// maxBytes), and an image whose header names more pixels than the image allocation limit allows is refused
// before it is decoded.
Result<QImage> readImageFile(const QString &path, int maxLongestSide = 0,
                             qint64 maxBytes = maxImageFileBytes);
Result<QImage> readImageData(const QByteArray &data, int maxLongestSide = 0);

// Whether JPEG data runs through to its end marker (a file still being written does not).
bool isCompleteJpegData(const QByteArray &data);
