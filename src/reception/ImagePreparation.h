#pragma once

#include "ClipboardImageReceiver.h"
#include "ImageFile.h"
#include "Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Decoding, limits, pixel hash and PNG encoding of one received image. Runs off the main thread; pure.
namespace ImagePreparation {

inline constexpr qint64 maxFileBytes = 104'857'600; // 100 MiB
inline constexpr int maxSide = 32'768;
inline constexpr qint64 maxPixels = 40'000'000;
// zlib level of the PNGs made for received images that did not come as PNG: the fastest level, since the
// file is written once and read back for a card, and level 6 costs seconds for a 5K image.
inline constexpr int pngCompression = pngWriterCompression(1);

struct Prepared {
    QString hash;   // 64 lower-case hexadecimal digits
    QByteArray png; // present only when encoding was asked for: the PNG data as it came, or a new encoding
    QImage thumb;   // the longest side at most the asked thumbnail size; null when none was asked for
    // The decoded image with its orientation applied (shares its pixels, no copy); reduced so that its
    // longest side is at most about the asked image size when the decoding made it in passing.
    QImage image;
};

// Whether a width and height are within the limits (both positive).
bool withinLimits(qint64 width, qint64 height);

// SHA-256 as lower-case hexadecimal digits.
QString sha256(const QByteArray &prefix, const QImage &rgba);

// The pixel hash of a decoded sRGB image: the same digits as sha256("WxH:", normalized(image)), but 32-bit
// images are converted a row at a time while hashing, so no normalised copy of the whole image is made.
QString pixelHash(const QImage &image);

// Whether decoded PNG data can be stored as it came: its pixels read back are exactly the ones hashed (at
// most 8 bits a channel, sRGB or untagged, upright as stored).
bool keepsPngAsItCame(const ImageHeader &header, const QImage &decoded);

// The image as 8-bit sRGB RGBA, premultiplied, rows from the top; a null image when it cannot be converted.
QImage normalized(QImage image);

// Decodes the payload (a local file or encoded bytes) once with its orientation applied, checks the limits
// against the header and the decoded image and hashes "WxH:" followed by its normalised pixels; when asked
// for a PNG, keeps PNG data that decoded completely to plain sRGB pixels (keepsPngAsItCame) as it is and
// encodes the normalised pixels of anything else; scales a thumbnail whose longest side is at most
// thumbnailPixels when that is above 0. Failures name the step.
//
// A PNG that PngRows streams (nearly every screenshot, its colour converted to sRGB on the way where its
// colour chunks name another) is not decoded whole: its rows are hashed and reduced while they are decoded
// (PngRows.h), the thumbnail is made from the reduction, and the kept image is that reduction when
// imagePixels is above 0 (its longest side at most imagePixels, or twice thumbnailPixels when that is more,
// and more than half of it; the whole image when that is smaller), otherwise null. Such PNG data asked to be
// encoded is kept as it came, or, where the decoding converted its colour to sRGB (PngColour.h), encoded as
// the converted pixels.
Result<Prepared> prepare(const ClipboardImageReceiver::Payload &payload, bool encode, int thumbnailPixels = 0,
                         int imagePixels = 0);

} // namespace ImagePreparation
