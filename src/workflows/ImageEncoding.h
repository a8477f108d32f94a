#pragma once

#include "ShotResult.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Writing an edited screenshot back in its file's own type: the types Qt's image writers know, and HEIC, HEIF
// and AVIF through libheif. JPEG keeps the quality the file was written with.
namespace ImageEncoding {

// Used when a JPEG's own quality cannot be told from its data.
constexpr int fallbackJpegQuality = 92;
// libheif's lossy quality for HEIC, HEIF and AVIF (0 to 100): a screenshot's text stays crisp.
constexpr int heifQuality = 90;

// The format a file of this name is written in: a QImageWriter format name, or "heic", "heif" or "avif";
// "png" for a name without a known type; empty when the type has no encoder here (GIF, text, PDF, …).
QByteArray formatForPath(const QString &path);

// The quality a JPEG was written with, estimated from its luminance quantization table against the IJG scale
// that libjpeg (and so Qt) uses; nothing when the data hold no such table.
std::optional<int> jpegQuality(const QByteArray &data);

// What a HEIC, HEIF or AVIF file's primary image is made of, kept when it is written again: the bits of
// each channel and whether it has an alpha channel.
struct HeifLayout {
    int bitDepth = 8;
    bool alpha = false;
};

// The layout of HEIF data's primary image; nothing when the data cannot be read as HEIF.
std::optional<HeifLayout> heifLayout(const QByteArray &data);

// The image encoded in the format at the quality (-1: the writer's default). HEIC, HEIF and AVIF follow the
// layout where one is given (AVIF, and HEIC where the encoder cannot write the bit depth, at 8 bits),
// otherwise 8 bits with alpha as the image has it. An encoder failure is an encoding error.
ShotResult<QByteArray> encode(const QImage &image, const QByteArray &format, int quality,
                              std::optional<HeifLayout> layout = std::nullopt);

// The image encoded for writing over the file at path: in the type its name names, a JPEG at the quality of
// the file that is there now, a HEIC, HEIF or AVIF with that file's bit depth and alpha channel (or lack of
// one). Reads that file for it; a type without an encoder is an encoding error.
ShotResult<QByteArray> encodeForFile(const QImage &image, const QString &path);

} // namespace ImageEncoding
