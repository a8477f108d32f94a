#pragma once

#include "PngColour.h"
#include "PngRows.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The direct decoder of the PNGs screenshot tools write: 8-bit RGB or RGBA, 16-bit RGB (scaled to 8 bits),
// or palette or grey samples of 1 to 8 bits (PngPalette.h), not interlaced, no orientation.
// It walks the chunks itself and runs three stages at once over bands of rows: inflating the image data (on
// the calling thread), undoing the row filters and converting to premultiplied RGBA (on a second thread), and
// the sinks (one thread each), so a 5K screenshot costs about as much time as inflating it. The rows and the
// outcome are those of the libpng path (PngRows::decodeThroughLibpng).
//
// Colour chunks (sRGB, gAMA, cHRM, iCCP) are read as PngColour reads them: pixels that are sRGB already pass
// as they are; any other colour is converted to sRGB band by band on threads of a conversion stage between
// the filters and the sinks, so a tagged file costs about what an untagged one does.
//
// It takes only files whose chunk layout is plain: every chunk complete and its CRC right, IHDR first, no
// eXIf, a PLTE (and at most one tRNS after it) before the image data in palette images and in no others, no
// tRNS otherwise, at most one of each colour chunk and each readable (palette, grey and 16-bit images: sRGB
// or none), the IDAT chunks in one run, IEND last. Anything else, including every damaged layout, is left to
// libpng so that it meets today's verdict.
namespace PngDirect {

// std::nullopt when the data is not a PNG this decoder takes (nothing was called). Otherwise `begin` was
// called with the header and, when it agreed, every sink with the rows that were decoded; a failure names
// the step (inflate, a filter type, too little image data).
std::optional<Status> decode(const QByteArray &data, int maxSide, const PngRows::Begin &begin,
                             const std::vector<PngRows::Sink> &sinks);

// The colour this decoder gives the file's pixels; std::nullopt when it does not take the file.
std::optional<PngColour> colourOf(const QByteArray &data, int maxSide);

} // namespace PngDirect
