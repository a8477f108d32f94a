#pragma once

#include "Result.h"

#include <QByteArray>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

// PNG data decoded a band of rows at a time, never held whole: the rows come out as 8-bit RGBA,
// premultiplied, rows from the top, exactly the pixels Qt's reader gives once converted to
// QImage::Format_RGBA8888_Premultiplied, and converted to sRGB where the file's colour chunks name another
// colour (PngColour.h). The decoding overlaps the sinks' work, which runs on other threads.
//
// Only PNGs whose pixels need no reorientation are streamed: 1 to 8 bits a channel (16 without alpha), not
// interlaced, no EXIF,
// no colour-key transparency outside a palette. The usual screenshot (8-bit RGB or RGBA, plain chunks or
// colour chunks), 16-bit RGB and palette and grey images go through the direct decoder of PngDirect.h, which
// converts colours other than sRGB; every other one through libpng, and that only without colour chunks other
// than sRGB. Anything else is left to the general decoder.
namespace PngRows {

inline constexpr int bandRows = 16; // rows handed over at a time
// Decoded bands that may wait for the sink, so that a pause of its thread does not stall the decoding: at
// most maxBandsInFlight, and no more than ringBytes of rows (wide images get fewer), but never fewer than 4.
inline constexpr int maxBandsInFlight = 32;
inline constexpr qint64 ringBytes = 8 * 1024 * 1024;

struct Header {
    QSize size;
    bool alpha = false; // the image has an alpha channel or palette transparency
};

// Called once with the header (on the calling thread) before any rows; returning a failure stops the
// decoding with it.
using Begin = std::function<Status(const Header &)>;
// Called off the calling thread, in order: `count` rows starting at `firstRow`, each width * 4 bytes,
// `stride` bytes apart. Each sink sees every row; different sinks may run at the same time on different
// threads, one sink never on two at once.
using Sink = std::function<void(int firstRow, int count, const uchar *rgba, qsizetype stride)>;

// Decodes the data. std::nullopt when it is not a PNG this path decodes (nothing was called); otherwise the
// outcome: a failure names the step (a truncated file, a chunk over PngChunks' limit, a bad checksum, a size
// over maxSide, ...) and may come after some rows were delivered. The verdict is the one Qt's reader (libpng)
// gives the same file, or a refusal where that one is laxer about the end of the image data.
std::optional<Status> decode(const QByteArray &data, int maxSide, const Begin &begin,
                             const std::vector<Sink> &sinks);

// The same through libpng alone, for every PNG that decode() streams: the reference the direct decoder is
// held to, and what decode() uses for every PNG that the direct decoder does not take.
std::optional<Status> decodeThroughLibpng(const QByteArray &data, int maxSide, const Begin &begin,
                                          const std::vector<Sink> &sinks);

} // namespace PngRows
