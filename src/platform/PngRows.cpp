#include "PngRows.h"

#include "PngChunks.h"
#include "PngDirect.h"
#include "PngFilters.h"
#include "RowBands.h"

#include <QColor>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

// libpng reports errors by a long jump back to the setjmp of the function that called it. The functions that
// set one (readHeader, readRows) hold only plain values between the setjmp and their libpng calls, so a jump
// skips no destructor; everything with one lives in their callers.

namespace PngRows {

namespace {

struct Source {
    const uchar *data = nullptr;
    size_t size = 0;
    size_t at = 0;
};

struct Errors {
    QString message;
};

void readData(png_structp png, png_bytep out, size_t length) {
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "The PNG data ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void onError(png_structp png, png_const_charp message) {
    static_cast<Errors *>(png_get_error_ptr(png))->message = QString::fromUtf8(message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct Layout {
    int width = 0;
    int height = 0;
    int channels = 0; // 3 (RGB) or 4 (RGBA, not premultiplied) once libpng's expansions are applied
    bool streamed = false;
};

// Reads the chunks before the pixels; decides whether this path reproduces the image and asks libpng for
// 8-bit RGB or RGBA rows. False on a libpng error.
bool readHeader(png_structp png, png_infop info, Layout &layout) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const bool srgb = png_get_valid(png, info, PNG_INFO_sRGB);
    const bool managed = png_get_valid(png, info, PNG_INFO_iCCP) ||
                         (!srgb && png_get_valid(png, info, PNG_INFO_gAMA | PNG_INFO_cHRM));
    const bool colourKey = colourType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS);
    // A palette shorter than its bit depth allows leaves indices without a colour, which libpng's expansion
    // and Qt's reader paint differently: such a file goes to the general decoder, as the thumbnails do.
    png_colorp palette = nullptr;
    int paletteSize = 0;
    const bool shortPalette =
        colourType == PNG_COLOR_TYPE_PALETTE &&
        (!png_get_PLTE(png, info, &palette, &paletteSize) || paletteSize < (1 << depth));
    // 16 bits a channel are scaled to 8 with rounding, as Qt rounds them; only where there is no alpha, since
    // Qt premultiplies such pixels before it rounds them.
    const bool opaque = colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_GRAY;
    if (interlace != PNG_INTERLACE_NONE || (depth > 8 && !opaque) || managed || colourKey || shortPalette ||
        png_get_valid(png, info, PNG_INFO_eXIf))
        return true; // not streamed
    if (depth == 16)
        png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png); // to RGB, and the palette's transparency to an alpha channel
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, info);
    layout.width = int(width);
    layout.height = int(height);
    layout.channels = png_get_channels(png, info);
    layout.streamed = png_get_bit_depth(png, info) == 8 && (layout.channels == 3 || layout.channels == 4) &&
                      png_get_rowbytes(png, info) == size_t(width) * size_t(layout.channels);
    return true;
}

// Decodes every row into the bands, then reads the chunks after the pixels up to IEND. False on a libpng
// error.
bool readRows(png_structp png, png_infop info, int height, RowBands &bands) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    std::array<png_bytep, bandRows> rows{};
    for (int y = 0; y < height; y += bandRows) {
        const int count = std::min(bandRows, height - y);
        uchar *band = bands.acquire();
        if (!band)
            return true; // the rows are no longer wanted
        for (int i = 0; i < count; ++i)
            rows[size_t(i)] = band + size_t(i) * bands.rowBytes();
        png_read_rows(png, rows.data(), nullptr, png_uint_32(count));
        bands.publish(count);
    }
    png_read_end(png, info);
    return true;
}

void drain(RowBands &bands, const Layout &layout, const std::vector<Sink> &sinks) {
    const size_t outBytes = size_t(layout.width) * 4;
    std::vector<uchar> rgba(outBytes * bandRows);
    int first = 0;
    int rows = 0;
    while (const uchar *band = bands.next(0, rows)) {
        for (int i = 0; i < rows; ++i)
            PngFilters::toPremultipliedRgba(band + size_t(i) * bands.rowBytes(), layout.channels,
                                            layout.width, rgba.data() + size_t(i) * outBytes);
        bands.release(0);
        for (const Sink &sink : sinks)
            sink(first, rows, rgba.data(), qsizetype(outBytes));
        first += rows;
    }
}

} // namespace

std::optional<Status> decode(const QByteArray &data, int maxSide, const Begin &begin,
                             const std::vector<Sink> &sinks) {
    if (!PngChunks::hasSignature(data))
        return std::nullopt;
    if (std::optional<Failure> refused = PngChunks::check(data))
        return Status(*refused);
    if (std::optional<Status> direct = PngDirect::decode(data, maxSide, begin, sinks))
        return direct;
    return decodeThroughLibpng(data, maxSide, begin, sinks);
}

std::optional<Status> decodeThroughLibpng(const QByteArray &data, int maxSide, const Begin &begin,
                                          const std::vector<Sink> &sinks) {
    if (!PngChunks::hasSignature(data))
        return std::nullopt;
    if (std::optional<Failure> refused = PngChunks::check(data))
        return Status(*refused);
    Errors errors;
    ReadStruct read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onError, onWarning);
    if (read.png)
        read.info = png_create_info_struct(read.png);
    if (!read.png || !read.info)
        return Status(fail(QStringLiteral("read PNG header"), QStringLiteral("Out of memory")));
    Source source{reinterpret_cast<const uchar *>(data.constData()), size_t(data.size())};
    png_set_read_fn(read.png, &source, readData);
    // Hostile files: oversized chunks were refused above; dimensions beyond the limit are refused by libpng.
    // The zlib stream's Adler-32 is checked as Qt's reader checks it, so both give the same verdict.
    png_set_user_limits(read.png, png_uint_32(maxSide), png_uint_32(maxSide));
    png_set_chunk_malloc_max(read.png, png_alloc_size_t(PngChunks::maxChunkBytes));
    png_set_chunk_cache_max(read.png, 128);

    Layout layout;
    if (!readHeader(read.png, read.info, layout))
        return Status(fail(QStringLiteral("read PNG header"), errors.message));
    if (!layout.streamed)
        return std::nullopt;
    Header header;
    header.size = QSize(layout.width, layout.height);
    header.alpha = layout.channels == 4;
    if (Status started = begin(header); !started)
        return started;

    const size_t rowBytes = size_t(layout.width) * size_t(layout.channels);
    RowBands bands(rowBytes, bandRows, RowBands::countFor(rowBytes, bandRows, ringBytes, maxBandsInFlight),
                   1);
    std::thread sinkThread;
    try {
        sinkThread = std::thread([&] { drain(bands, layout, sinks); });
    } catch (const std::system_error &error) {
        return Status(fail(QStringLiteral("start decoding thread"), QString::fromLocal8Bit(error.what())));
    }
    const bool decoded = readRows(read.png, read.info, layout.height, bands);
    bands.close();
    sinkThread.join();
    if (!decoded)
        return Status(fail(QStringLiteral("decode PNG"), errors.message));
    return Status();
}

} // namespace PngRows
