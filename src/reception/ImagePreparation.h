#pragma once

#include "ClipboardImageReceiver.h"
#include "Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Decoding, limits, pixel hash and PNG encoding of one received image. Runs off the main thread; pure.
namespace ImagePreparation {

inline constexpr qint64 maxFileBytes = 104'857'600; // 100 MiB
inline constexpr int maxSide = 32'768;
inline constexpr qint64 maxPixels = 40'000'000;

struct Prepared {
    QString hash;   // 64 lower-case hexadecimal digits
    QByteArray png; // present only when encoding was asked for
};

// Whether a width and height are within the limits (both positive).
bool withinLimits(qint64 width, qint64 height);

// SHA-256 as lower-case hexadecimal digits.
QString sha256(const QByteArray &prefix, const QImage &rgba);

// The image as 8-bit sRGB RGBA, premultiplied, rows from the top; a null image when it cannot be converted.
QImage normalized(QImage image);

// Decodes the payload (a local file or encoded bytes) with its orientation applied, checks the limits against
// the header and the decoded image, normalises it and hashes "WxH:" followed by its pixels; encodes a PNG
// of the normalised pixels when asked. Failures name the step.
Result<Prepared> prepare(const ClipboardImageReceiver::Payload &payload, bool encode);

} // namespace ImagePreparation
