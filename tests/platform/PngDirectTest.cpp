// The direct PNG decoder against Qt's decoder (pixels) and against libpng (verdicts on damaged files). The
// fixtures are built here byte by byte: rows filtered with a chosen filter each, deflated with zlib, cut into
// IDAT chunks as asked, so every filter type, odd widths, chunk layouts and damaged streams can be made.
#include "PngDirect.h"
#include "ImageFile.h"
#include "PngFilters.h"
#include "PngRows.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <ostream>
#include <zlib.h>

#include <cstdlib>
#include <functional>

namespace {

constexpr int maxSide = 32'768;

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3; // 3 RGB, 4 RGBA (straight alpha)
    QByteArray pixels;
};

// Screenshot-like: flat blocks with hard edges, gradients, noise; with alpha, fully transparent, opaque and
// translucent pixels.
Picture picture(int width, int height, int channels) {
    Picture p{width, height, channels, QByteArray(qsizetype(width) * height * channels, '\0')};
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar *px = reinterpret_cast<uchar *>(p.pixels.data()) + (qsizetype(y) * width + x) * channels;
            noise = noise * 1664525u + 1013904223u;
            const bool block = (x / 7 + y / 5) % 3 == 0;
            for (int c = 0; c < 3; ++c)
                px[c] = block ? uchar(40 * c + 30) : uchar((x * (c + 1) + y * 3 + (noise >> (8 * c))) & 0xff);
            if (channels == 4)
                px[3] = (x + y) % 4 == 0 ? 0 : (x + y) % 4 == 1 ? 255 : uchar(noise >> 24);
        }
    return p;
}

int predictor(int filter, int a, int b, int c) {
    switch (filter) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return (a + b) / 2;
    case 4: {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default:
        return 0;
    }
}

// The filtered image data: each row its filter byte and the filtered bytes.
QByteArray filtered(const Picture &p, const std::function<int(int row)> &filterOf) {
    const int rowBytes = p.width * p.channels;
    const auto *raw = reinterpret_cast<const uchar *>(p.pixels.constData());
    QByteArray out;
    for (int y = 0; y < p.height; ++y) {
        const int filter = filterOf(y);
        out.append(char(filter));
        for (int i = 0; i < rowBytes; ++i) {
            const int at = y * rowBytes + i;
            const int a = i >= p.channels ? raw[at - p.channels] : 0;
            const int b = y > 0 ? raw[at - rowBytes] : 0;
            const int c = i >= p.channels && y > 0 ? raw[at - rowBytes - p.channels] : 0;
            out.append(char((raw[at] - predictor(filter, a, b, c)) & 0xff));
        }
    }
    return out;
}

QByteArray deflated(const QByteArray &data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), 6);
    out.resize(qsizetype(size));
    return out;
}

QByteArray chunk(const char *type, const QByteArray &body) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(body.size()), out.data());
    out += QByteArray(type, 4) + body;
    const QByteArray typed = QByteArray(type, 4) + body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))),
                 crc.data());
    return out + crc;
}

QByteArray header(int width, int height, int channels, int depth = 8, int interlace = 0) {
    QByteArray body(13, '\0');
    qToBigEndian(quint32(width), body.data());
    qToBigEndian(quint32(height), body.data() + 4);
    body[8] = char(depth);
    body[9] = char(channels == 4 ? 6 : 2);
    body[12] = char(interlace);
    return chunk("IHDR", body);
}

struct Layout {
    std::function<int(int)> filterOf = [](int y) { return y % 5; };
    int idatPiece = 0;      // bytes per IDAT chunk; 0: one chunk
    bool emptyIdat = false; // a zero-length IDAT chunk in the middle of the run
    QByteArray before;      // chunks between IHDR and the first IDAT
    QByteArray after;       // chunks between the last IDAT and IEND
    std::function<QByteArray(QByteArray)> rows = [](QByteArray d) { return d; };   // on the filtered data
    std::function<QByteArray(QByteArray)> stream = [](QByteArray d) { return d; }; // on the zlib stream
};

QByteArray png(const Picture &p, const Layout &layout = {}) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += header(p.width, p.height, p.channels) + layout.before;
    const QByteArray stream = layout.stream(deflated(layout.rows(filtered(p, layout.filterOf))));
    const qsizetype piece = layout.idatPiece > 0 ? layout.idatPiece : std::max<qsizetype>(stream.size(), 1);
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        out += chunk("IDAT", stream.mid(at, piece));
        if (layout.emptyIdat && at == 0)
            out += chunk("IDAT", {});
    }
    return out + layout.after + chunk("IEND", {});
}

struct Decoded {
    bool taken = false; // the decoder took the file (otherwise nothing was called)
    bool ok = false;
    QString step;
    QImage image; // the rows delivered, premultiplied RGBA
};

Decoded decodeWith(const std::function<std::optional<Status>(const PngRows::Begin &,
                                                             const std::vector<PngRows::Sink> &)> &decoder) {
    Decoded decoded;
    const auto begin = [&](const PngRows::Header &h) {
        decoded.image = QImage(h.size, QImage::Format_RGBA8888_Premultiplied);
        decoded.image.fill(Qt::transparent);
        return Status();
    };
    const auto sink = [&](int first, int count, const uchar *rgba, qsizetype stride) {
        for (int i = 0; i < count; ++i)
            std::memcpy(decoded.image.scanLine(first + i), rgba + i * stride,
                        size_t(decoded.image.width()) * 4);
    };
    const std::optional<Status> status = decoder(begin, {sink});
    decoded.taken = status.has_value();
    decoded.ok = status && status->ok();
    if (status && !status->ok())
        decoded.step = status->failure().step + QStringLiteral(": ") + status->failure().message;
    return decoded;
}

Decoded direct(const QByteArray &data) {
    return decodeWith(
        [&](const auto &begin, const auto &sinks) { return PngDirect::decode(data, maxSide, begin, sinks); });
}

Decoded throughLibpng(const QByteArray &data) {
    return decodeWith([&](const auto &begin, const auto &sinks) {
        return PngRows::decodeThroughLibpng(data, maxSide, begin, sinks);
    });
}

Decoded chosen(const QByteArray &data) {
    return decodeWith(
        [&](const auto &begin, const auto &sinks) { return PngRows::decode(data, maxSide, begin, sinks); });
}

QImage qtDecode(const QByteArray &data) {
    return QImage::fromData(data, "PNG").convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// ---------------------------------------------------------------------------------------------------------
// Pixels: the same bytes as Qt's decoder gives.

struct Variant {
    const char *name;
    int width;
    int height;
    int channels;
    Layout layout = {};
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Variant &v, std::ostream *out) {
    *out << v.name;
}

class PngDirectPixelsTest : public ::testing::TestWithParam<Variant> {};

TEST_P(PngDirectPixelsTest, SamePixelsAsQt) {
    const Variant &v = GetParam();
    const QByteArray data = png(picture(v.width, v.height, v.channels), v.layout);
    const QImage reference = qtDecode(data);
    ASSERT_FALSE(reference.isNull());
    for (const bool wide : {true, false}) { // the AVX2 loops (where the processor has them) and the SSE2 ones
        PngFilters::preferWideVectors(wide);
        const Decoded decoded = direct(data);
        PngFilters::preferWideVectors(true);
        ASSERT_TRUE(decoded.taken) << "the direct decoder takes this file";
        ASSERT_TRUE(decoded.ok) << decoded.step.toStdString();
        ASSERT_EQ(decoded.image.size(), reference.size());
        for (int y = 0; y < reference.height(); ++y)
            ASSERT_EQ(std::memcmp(decoded.image.constScanLine(y), reference.constScanLine(y),
                                  size_t(reference.width()) * 4),
                      0)
                << "row " << y << (wide ? " (wide vectors)" : " (SSE2)");
    }
}

Layout filters(std::function<int(int row)> filterOf) {
    Layout layout;
    layout.filterOf = std::move(filterOf);
    return layout;
}

Layout everyRowFilter(int filter) {
    return filters([filter](int) { return filter; });
}

Layout inPieces(int piece, bool emptyIdat = false) {
    Layout layout;
    layout.idatPiece = piece;
    layout.emptyIdat = emptyIdat;
    return layout;
}

Layout withChunks(QByteArray before, QByteArray after) {
    Layout layout;
    layout.before = std::move(before);
    layout.after = std::move(after);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PngDirectPixelsTest,
    ::testing::Values(
        Variant{"rgbNone", 61, 40, 3, everyRowFilter(0)}, Variant{"rgbSub", 61, 40, 3, everyRowFilter(1)},
        Variant{"rgbUp", 61, 40, 3, everyRowFilter(2)}, Variant{"rgbAverage", 61, 40, 3, everyRowFilter(3)},
        Variant{"rgbPaeth", 61, 40, 3, everyRowFilter(4)}, Variant{"rgbaNone", 61, 40, 4, everyRowFilter(0)},
        Variant{"rgbaSub", 61, 40, 4, everyRowFilter(1)}, Variant{"rgbaUp", 61, 40, 4, everyRowFilter(2)},
        Variant{"rgbaAverage", 61, 40, 4, everyRowFilter(3)},
        Variant{"rgbaPaeth", 61, 40, 4, everyRowFilter(4)},
        // Runs of Paeth rows (undone two rows at a time): runs of three between Up rows, runs across the
        // edges of the bands, a last band of an odd number of rows, one and two pixels wide.
        Variant{"rgbPaethRunsOfThree", 61, 40, 3, filters([](int y) { return y % 4 == 3 ? 2 : 4; })},
        Variant{"rgbPaethAcrossBands", 61, 40, 3, filters([](int y) { return y == 0 ? 1 : 4; })},
        Variant{"rgbPaethOneColumn", 1, 37, 3, everyRowFilter(4)},
        Variant{"rgbPaethTwoColumns", 2, 37, 3, everyRowFilter(4)},
        Variant{"rgbPaethWide", 1203, 35, 3, everyRowFilter(4)},
        // Odd widths, one pixel wide or high, rows of every filter in turn; heights across band edges.
        Variant{"onePixel", 1, 1, 3}, Variant{"oneColumnRgb", 1, 37, 3}, Variant{"oneColumnRgba", 1, 37, 4},
        Variant{"oneRow", 333, 1, 4}, Variant{"width2", 2, 17, 3}, Variant{"width3", 3, 33, 4},
        Variant{"width7", 7, 48, 3}, Variant{"wide", 1203, 35, 3}, Variant{"wideAlpha", 1203, 35, 4},
        // Chunk layouts: many IDAT chunks, one byte each, a zero-length IDAT, text and other ancillary
        // chunks before and after the image data, an sRGB chunk.
        Variant{"manyIdat", 97, 31, 4, inPieces(100)}, Variant{"oneByteIdat", 13, 9, 3, inPieces(1)},
        Variant{"zeroLengthIdat", 97, 31, 3, inPieces(200, true)},
        Variant{"textAndPhysical", 50, 20, 4,
                withChunks(chunk("tEXt", "Software\0tool"_qba) + chunk("pHYs", QByteArray(9, '\1')),
                           chunk("tIME", QByteArray(7, '\2')) + chunk("zzZz", "private"))},
        Variant{"srgb", 50, 20, 3, withChunks(chunk("sRGB", QByteArray(1, '\0')), {})}),
    [](const ::testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

TEST(PngDirect, LeavesOtherPngsToLibpng) {
    const Picture p = picture(20, 10, 3);
    const QByteArray plain = png(p);
    ASSERT_TRUE(direct(plain).taken);
    const auto withBefore = [&](const QByteArray &chunks) { return png(p, withChunks(chunks, {})); };
    // Colour chunks: PngColourTest.cpp.
    EXPECT_FALSE(direct(withBefore(chunk("tRNS", QByteArray(6, '\0')))).taken) << "colour key";
    EXPECT_FALSE(direct(withBefore(chunk("eXIf", "MM\0*"_qba))).taken) << "orientation";
    EXPECT_FALSE(direct(withBefore(chunk("PLTE", QByteArray(6, '\0')))).taken) << "suggested palette";

    QByteArray interlaced = plain;
    interlaced.replace(8, 25, header(20, 10, 3, 8, 1));
    EXPECT_FALSE(direct(interlaced).taken);
    QByteArray sixteenWithAlpha = png(picture(20, 10, 4));
    sixteenWithAlpha.replace(8, 25, header(20, 10, 4, 16));
    EXPECT_FALSE(direct(sixteenWithAlpha).taken) << "16-bit alpha (Qt premultiplies before it rounds)";
    EXPECT_FALSE(direct("not a png").taken);
}

// ---------------------------------------------------------------------------------------------------------
// Palette and grey images: samples of 1 to 8 bits, shown as Qt's reader shows them.

struct Indexed {
    const char *name;
    int colourType = 3; // 3 palette, 0 grey
    int depth = 8;
    int width = 61;
    int height = 40;
    int entries = 0;          // palette entries; 0: as many as the depth can index
    int alphas = 0;           // tRNS entries; 0: no tRNS chunk
    bool pastPalette = false; // samples reach indices without an entry
    Layout layout = {};       // the filters and the chunks before the palette
};
void PrintTo(const Indexed &v, std::ostream *out) {
    *out << v.name;
}

QByteArray indexedHeader(int width, int height, int colourType, int depth, int interlace = 0) {
    QByteArray body(13, '\0');
    qToBigEndian(quint32(width), body.data());
    qToBigEndian(quint32(height), body.data() + 4);
    body[8] = char(depth);
    body[9] = char(colourType);
    body[12] = char(interlace);
    return chunk("IHDR", body);
}

// Entries of every kind of colour; alphas transparent, opaque and in between.
QByteArray paletteBody(int entries) {
    QByteArray body;
    for (int i = 0; i < entries; ++i) {
        body += char(i * 37);
        body += char(255 - i * 11);
        body += char((i * 91) ^ 0x5a);
    }
    return body;
}
QByteArray alphasBody(int count) {
    QByteArray body;
    for (int i = 0; i < count; ++i)
        body += char(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : (i * 53 + 7) & 0xff);
    return body;
}

// The packed samples as a picture of one-byte "pixels" (PNG filters such rows a byte at a time).
Picture packedSamples(const Indexed &v) {
    const int levels = 1 << v.depth;
    const int reach = v.colourType == 3 && !v.pastPalette ? (v.entries ? v.entries : levels) : levels;
    const int rowBytes = (v.width * v.depth + 7) / 8;
    Picture packed{rowBytes, v.height, 1, QByteArray(qsizetype(rowBytes) * v.height, '\0')};
    quint32 noise = 777;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int sample =
                int(((x / 3 + y) % 4 == 0 ? noise >> 16 : unsigned(x + 2 * y)) % unsigned(reach));
            const int bit = x * v.depth;
            packed.pixels[qsizetype(y) * rowBytes + bit / 8] |= char(sample << (8 - v.depth - bit % 8));
        }
    return packed;
}

QByteArray indexedPng(const Indexed &v) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += indexedHeader(v.width, v.height, v.colourType, v.depth) + v.layout.before;
    if (v.colourType == 3) {
        out += chunk("PLTE", paletteBody(v.entries ? v.entries : 1 << v.depth));
        if (v.alphas > 0)
            out += chunk("tRNS", alphasBody(v.alphas));
    }
    out += chunk("IDAT", deflated(v.layout.rows(filtered(packedSamples(v), v.layout.filterOf))));
    return out + v.layout.after + chunk("IEND", {});
}

class PngIndexedPixelsTest : public ::testing::TestWithParam<Indexed> {};

TEST_P(PngIndexedPixelsTest, SamePixelsAsQt) {
    const QByteArray data = indexedPng(GetParam());
    const QImage reference = qtDecode(data);
    ASSERT_FALSE(reference.isNull());
    const Decoded decoded = direct(data);
    ASSERT_TRUE(decoded.taken) << "the direct decoder takes this file";
    ASSERT_TRUE(decoded.ok) << decoded.step.toStdString();
    ASSERT_EQ(decoded.image.size(), reference.size());
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const quint32 *>(decoded.image.constScanLine(y))[x],
                      reinterpret_cast<const quint32 *>(reference.constScanLine(y))[x])
                << "pixel " << x << "," << y;
    EXPECT_EQ(chosen(data).image, decoded.image) << "the intake reads it with the direct decoder";
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PngIndexedPixelsTest,
    ::testing::Values(
        // Every depth, with no alphas, with fewer alphas than entries, with fewer entries than the depth can
        // index (the usual 216-colour palette) and with samples past the last entry.
        Indexed{"palette1", 3, 1}, Indexed{"palette2", 3, 2}, Indexed{"palette4", 3, 4}, Indexed{"palette8"},
        Indexed{"palette1Alpha", 3, 1, 61, 40, 0, 1}, Indexed{"palette2Alpha", 3, 2, 61, 40, 0, 3},
        Indexed{"palette4Alpha", 3, 4, 61, 40, 0, 16}, Indexed{"palette8Alpha", 3, 8, 61, 40, 0, 100},
        Indexed{"palette8Of216", 3, 8, 61, 40, 216}, Indexed{"palette1PastPalette", 3, 1, 61, 40, 1, 0, true},
        Indexed{"palette1AlphaPastPalette", 3, 1, 61, 40, 1, 1, true},
        Indexed{"palette2PastPalette", 3, 2, 61, 40, 3, 0, true},
        Indexed{"palette4PastPalette", 3, 4, 61, 40, 5, 2, true},
        Indexed{"palette8PastPalette", 3, 8, 61, 40, 216, 0, true},
        Indexed{"palette8AlphaPastPalette", 3, 8, 61, 40, 200, 150, true},
        Indexed{"palette8FirstEntryTransparentPastPalette", 3, 8, 61, 40, 9, 1, true},
        // Odd widths: rows that end inside a byte.
        Indexed{"palette1Width13", 3, 1, 13, 9}, Indexed{"palette2Width7", 3, 2, 7, 33},
        Indexed{"palette4Width3", 3, 4, 3, 17}, Indexed{"palette4OnePixel", 3, 4, 1, 1},
        Indexed{"palette1Wide", 3, 1, 1203, 35, 0, 1}, Indexed{"palette8Wide", 3, 8, 1203, 35, 40, 0, true},
        // One filter for every row (the rows above are undone samples, not pixels).
        Indexed{"palette8Sub", 3, 8, 61, 40, 0, 0, false, everyRowFilter(1)},
        Indexed{"palette8Average", 3, 8, 61, 40, 0, 0, false, everyRowFilter(3)},
        Indexed{"palette8Paeth", 3, 8, 61, 40, 0, 0, false, everyRowFilter(4)},
        Indexed{"palette2Paeth", 3, 2, 61, 40, 0, 0, false, everyRowFilter(4)},
        Indexed{"palette8Srgb", 3, 8, 61, 40, 0, 0, false,
                withChunks(chunk("sRGB", QByteArray(1, '\0')), {})},
        Indexed{"grey1", 0, 1}, Indexed{"grey2", 0, 2}, Indexed{"grey4", 0, 4}, Indexed{"grey8", 0, 8},
        Indexed{"grey1Width13", 0, 1, 13, 9},
        Indexed{"grey4Paeth", 0, 4, 61, 40, 0, 0, false, everyRowFilter(4)}),
    [](const ::testing::TestParamInfo<Indexed> &info) { return std::string(info.param.name); });

// 16-bit RGB: every filter (six bytes a pixel), odd widths, scaled to 8 bits as Qt's reader scales them.
TEST(PngDirect, SixteenBitRgbAsQtShowsIt) {
    for (const int width : {1, 2, 61, 1203})
        for (const int filter : {0, 1, 2, 3, 4, -1}) {
            SCOPED_TRACE(::testing::Message() << width << " pixels wide, filter " << filter);
            // Six bytes a pixel: a picture of twice as many RGB pixels is the same bytes.
            Picture p = picture(width * 2, 23, 3);
            p.width = width;
            p.channels = 6;
            QByteArray data("\x89PNG\r\n\x1a\n", 8);
            data += header(width, 23, 3, 16);
            data +=
                chunk("IDAT", deflated(filtered(p, [filter](int y) { return filter < 0 ? y % 5 : filter; })));
            data += chunk("IEND", {});
            const QImage reference = qtDecode(data);
            ASSERT_FALSE(reference.isNull());
            const Decoded decoded = direct(data);
            ASSERT_TRUE(decoded.taken);
            ASSERT_TRUE(decoded.ok) << decoded.step.toStdString();
            EXPECT_EQ(decoded.image, reference);
        }
}

// Palette layouts the decoders do not agree on, and colour that Qt's reader would tag: left to libpng and
// the general decoder, whose verdict and pixels the intake keeps.
TEST(PngDirect, LeavesUnusualPalettesToTheGeneralDecoders) {
    const Indexed plain{"plain", 3, 4, 21, 11, 6, 0, true};
    const QByteArray head = QByteArray("\x89PNG\r\n\x1a\n", 8) + indexedHeader(21, 11, 3, 4);
    const QByteArray data =
        chunk("IDAT", deflated(filtered(packedSamples(plain), [](int y) { return y % 5; })));
    const QByteArray end = chunk("IEND", {});
    const QByteArray palette = chunk("PLTE", paletteBody(6));
    const struct {
        const char *name;
        QByteArray file;
    } table[] = {
        {"no palette", head + data + end},
        {"an empty palette", head + chunk("PLTE", {}) + data + end},
        {"a palette of part entries", head + chunk("PLTE", paletteBody(6).chopped(2)) + data + end},
        {"more entries than the depth indexes", head + chunk("PLTE", paletteBody(17)) + data + end},
        {"more alphas than entries", head + palette + chunk("tRNS", alphasBody(7)) + data + end},
        {"alphas before the palette", head + chunk("tRNS", alphasBody(3)) + palette + data + end},
        {"two palettes", head + palette + palette + data + end},
        {"two sets of alphas",
         head + palette + chunk("tRNS", alphasBody(2)) + chunk("tRNS", alphasBody(2)) + data + end},
        {"the palette after the image data", head + data + palette + end},
        {"interlaced",
         QByteArray("\x89PNG\r\n\x1a\n", 8) + indexedHeader(21, 11, 3, 4, 1) + palette + data + end},
        {"a gamma", head + chunk("gAMA", QByteArray("\0\0\xb1\x8f", 4)) + palette + data + end},
        {"a grey colour key", QByteArray("\x89PNG\r\n\x1a\n", 8) + indexedHeader(21, 11, 0, 4) +
                                  chunk("tRNS", QByteArray(2, '\3')) + data + end},
    };
    ASSERT_TRUE(direct(head + palette + data + end).taken);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(direct(row.file).taken);
        const Decoded decoded = chosen(row.file);
        const Result<QImage> loaded = readImageData(row.file);
        if (!decoded.taken)
            continue; // the general decoder reads it: its verdict is the loader's own
        EXPECT_EQ(decoded.ok, loaded.ok()) << decoded.step.toStdString();
        if (decoded.ok && loaded.ok())
            EXPECT_EQ(decoded.image, loaded.value().convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Damaged and hostile files: the verdict of libpng, whichever decoder reads them.

QByteArray setByte(QByteArray data, qsizetype at, char value) {
    data[at] = value;
    return data;
}

qsizetype chunkAt(const QByteArray &data, const char *type) {
    for (qsizetype at = 8; at + 8 <= data.size();) {
        if (data.mid(at + 4, 4) == type)
            return at;
        at += 12 + qFromBigEndian<quint32>(data.constData() + at);
    }
    return -1;
}

// Rewrites the chunk at `at` with a new body (and a right CRC).
QByteArray replaceChunk(const QByteArray &data, qsizetype at, const QByteArray &body) {
    const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
    return data.left(at) + chunk(data.mid(at + 4, 4).constData(), body) + data.mid(at + 12 + length);
}

Layout streamAs(std::function<QByteArray(QByteArray)> stream) {
    Layout layout;
    layout.stream = std::move(stream);
    return layout;
}

Layout rowsAs(std::function<QByteArray(QByteArray)> rows) {
    Layout layout;
    layout.rows = std::move(rows);
    return layout;
}

// A raw deflate stream of `data` with a zlib header, without the final block or the Adler-32 (ended = false),
// or complete.
QByteArray zlibStream(const QByteArray &data, bool ended) {
    z_stream z{};
    deflateInit(&z, 6);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, ended ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A complete zlib stream of `data` followed by `megabytes` MB of zeros.
QByteArray bombStream(const QByteArray &data, int megabytes) {
    z_stream z{};
    deflateInit(&z, 1); // fast: the zeros shrink well enough
    QByteArray out;
    std::vector<Bytef> buffer(1 << 16);
    const QByteArray zeros(1 << 20, '\0');
    const auto put = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    put(data, Z_NO_FLUSH);
    for (int i = 0; i < megabytes; ++i)
        put(zeros, i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH);
    deflateEnd(&z);
    return out;
}

struct Damage {
    const char *name;
    std::function<QByteArray()> make;
    bool takenDirectly; // the layout is plain, so the direct decoder itself gives the verdict
    bool fails;
    // libpng accepts the file with a warning (its checksum is only looked at once extra data was read),
    // where the intake refuses it: never the other way round.
    bool libpngLaxer = false;
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Damage &d, std::ostream *out) {
    *out << d.name;
}

const Picture &small() {
    static const Picture p = picture(37, 23, 3);
    return p;
}

class PngDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(PngDamageTest, SameVerdictAsLibpng) {
    const Damage &d = GetParam();
    const QByteArray data = d.make();
    EXPECT_EQ(direct(data).taken, d.takenDirectly);
    const Decoded decoded = chosen(data);
    ASSERT_TRUE(decoded.taken);
    EXPECT_EQ(decoded.ok, !d.fails) << decoded.step.toStdString();
    if (d.libpngLaxer)
        return;
    const Decoded reference = throughLibpng(data);
    ASSERT_TRUE(reference.taken);
    EXPECT_EQ(reference.ok, !d.fails) << "libpng: " << reference.step.toStdString();
    if (decoded.ok && reference.ok) {
        EXPECT_EQ(decoded.image, reference.image);
    }
    if (!decoded.ok) {
        EXPECT_FALSE(decoded.step.isEmpty());
    }
}

// The thumbnail loader (Qt's reader) loads every file the intake accepts, with the same pixels, and refuses
// every file the intake refuses but for the few where libpng is laxer: a card accepted once loads again.
TEST_P(PngDamageTest, ThumbnailLoaderLoadsWhatTheIntakeAccepts) {
    const Damage &d = GetParam();
    const QByteArray data = d.make();
    const Decoded decoded = chosen(data);
    const Result<QImage> loaded = readImageData(data);
    EXPECT_EQ(loaded.ok(), !d.fails || d.libpngLaxer)
        << (loaded ? "" : loaded.failure().describe().toStdString());
    if (decoded.ok) {
        ASSERT_TRUE(loaded.ok()) << loaded.failure().describe().toStdString();
        EXPECT_EQ(loaded.value().convertToFormat(QImage::Format_RGBA8888_Premultiplied), decoded.image);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngDamageTest,
    ::testing::Values(
        // Left to libpng by the chunk walk.
        Damage{"truncatedInTheImageData",
               [] {
                   const QByteArray g = png(small());
                   return g.left(g.size() / 2);
               },
               false, true},
        Damage{"noEnd",
               [] {
                   const QByteArray g = png(small());
                   return g.left(g.size() - 12);
               },
               false, true},
        Damage{"badImageDataCrc",
               [] {
                   const QByteArray g = png(small());
                   return setByte(g, chunkAt(g, "IDAT") + 10, char(g[chunkAt(g, "IDAT") + 10] ^ 0x40));
               },
               false, true},
        Damage{"badHeaderCrc",
               [] {
                   const QByteArray g = png(small());
                   return setByte(g, 29, char(g[29] ^ 1));
               },
               false, true},
        Damage{"badAncillaryCrc",
               [] {
                   const QByteArray g = png(small(), withChunks(chunk("tEXt", "a\0b"_qba), {}));
                   return setByte(g, chunkAt(g, "tEXt") + 8, 'x');
               },
               false, false},
        Damage{"sideOverTheLimit",
               [] {
                   QByteArray g = png(small());
                   return g.replace(8, 25, header(maxSide + 1, 23, 3));
               },
               false, true},
        Damage{"unknownCriticalChunk", [] { return png(small(), withChunks(chunk("ZZZZ", "x"), {})); }, false,
               true},
        // A chunk over the limit is refused before any decoder allocates it, declared alone in a tiny file
        // (as libpng's own crasher files do) or whole.
        Damage{"ancillaryChunkOver8MB",
               [] { return png(small(), withChunks(chunk("zzZz", QByteArray(8'000'001, 'x')), {})); }, false,
               true},
        Damage{"textChunkDeclaring1GiB",
               [] {
                   const QByteArray g = png(small());
                   return g.left(33) + "\x3f\xff\xff\xfftEXtabc"_qba;
               },
               false, true},
        Damage{"imageDataInTwoRuns",
               [] {
                   const QByteArray g = png(small(), inPieces(200));
                   const qsizetype second = chunkAt(g, "IDAT") + 12 + 200;
                   return g.left(second) + chunk("tEXt", "a\0b"_qba) + g.mid(second);
               },
               false, true},
        Damage{"noImageData",
               [] {
                   const QByteArray g = png(small());
                   return g.left(33) + chunk("IEND", {});
               },
               false, true},
        // Read by the direct decoder.
        Damage{"corruptDeflate",
               [] {
                   return png(small(), streamAs([](QByteArray s) {
                                  for (int i = 10; i < 30; ++i)
                                      s[i] = char(0xff);
                                  return s;
                              }));
               },
               true, true},
        Damage{"unknownCompressionMethod",
               [] { return png(small(), streamAs([](QByteArray s) { return setByte(s, 0, 0x77); })); }, true,
               true},
        Damage{"windowOver32K",
               [] {
                   return png(small(), streamAs([](QByteArray s) {
                                  s[0] = char(0x88);
                                  int flags = uchar(s[1]) & 0xe0;
                                  flags |= (31 - (0x88 * 256 + flags) % 31) % 31;
                                  s[1] = char(flags);
                                  return s;
                              }));
               },
               true, true},
        Damage{"presetDictionary",
               [] {
                   return png(small(), streamAs([](QByteArray s) {
                                  // FDICT set, FCHECK made right again, a dictionary id before the data.
                                  int flags = (uchar(s[1]) & 0xc0) | 0x20;
                                  flags |= (31 - (uchar(s[0]) * 256 + flags) % 31) % 31;
                                  s[1] = char(flags);
                                  return s.insert(2, "\1\2\3\4");
                              }));
               },
               true, true},
        Damage{
            "badFilterType",
            [] { return png(small(), rowsAs([](QByteArray r) { return setByte(r, 5 * (37 * 3 + 1), 5); })); },
            true, true},
        Damage{"tooLittleData",
               [] { return png(small(), rowsAs([](QByteArray r) { return r.chopped(40); })); }, true, true},
        Damage{"sizeLargerThanTheData",
               [] {
                   QByteArray g = png(small());
                   return g.replace(8, 25, header(37, 2000, 3));
               },
               true, true},
        Damage{"streamNotEnded",
               [] {
                   return png(small(), streamAs([](QByteArray) {
                                  return zlibStream(filtered(small(), [](int y) { return y % 5; }), false);
                              }));
               },
               true, true},
        Damage{"noStreamChecksum",
               [] { return png(small(), streamAs([](QByteArray s) { return s.chopped(4); })); }, true, true},
        Damage{"wrongStreamChecksum",
               [] {
                   return png(small(), streamAs([](QByteArray s) {
                                  return setByte(s, s.size() - 1, char(s[s.size() - 1] ^ 1));
                              }));
               },
               true, true},
        Damage{"wrongStreamChecksumAfterExtraData",
               [] {
                   return png(small(), streamAs([](QByteArray) {
                                  QByteArray s = zlibStream(filtered(small(), [](int y) { return y % 5; }) +
                                                                QByteArray(100, '\0'),
                                                            true);
                                  return setByte(s, s.size() - 1, char(s[s.size() - 1] ^ 1));
                              }));
               },
               true, true, true},
        // Rows and then far more data than one read past them, in a stream that never ends.
        Damage{"streamNeverEndsPastTheRows",
               [] {
                   return png(small(), streamAs([](QByteArray) {
                                  return zlibStream(filtered(small(), [](int y) { return y % 5; }) +
                                                        QByteArray(1 << 20, '\0'),
                                                    false);
                              }));
               },
               true, true},
        Damage{"bytesAfterTheStream",
               [] { return png(small(), streamAs([](QByteArray s) { return s + QByteArray(50, '\x33'); })); },
               true, false},
        Damage{"moreRowsThanTheHeaderSays",
               [] { return png(small(), rowsAs([](QByteArray r) { return r + r; })); }, true, false},
        // Image data that inflates to 64 MB past the rows: inflated to its end (where its checksum is
        // checked) into nothing, as libpng does.
        Damage{"decompressionBomb",
               [] {
                   return png(small(), streamAs([](QByteArray) {
                                  return bombStream(filtered(small(), [](int y) { return y % 5; }), 64);
                              }));
               },
               true, false},
        // One that inflates to more than 256 MiB past the rows is refused where libpng inflates all of it.
        Damage{"decompressionBombPastTheLimit",
               [] {
                   static const QByteArray made =
                       png(small(), streamAs([](QByteArray) {
                               return bombStream(filtered(small(), [](int y) { return y % 5; }), 257);
                           }));
                   return made; // deflating it takes a while: made once for both tests
               },
               true, true, true},
        Damage{"zeroLengthImageDataOnly",
               [] {
                   const QByteArray g = png(small());
                   return replaceChunk(g, chunkAt(g, "IDAT"), {});
               },
               true, true}),
    [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// Damage inside a palette image's data: the direct decoder's verdict is libpng's.
TEST(PngDirect, RefusesDamagedPaletteDataAsLibpngDoes) {
    Indexed badFilter{"badFilter", 3, 4, 21, 11};
    badFilter.layout = rowsAs([](QByteArray r) { return setByte(r, 3 * (11 + 1), 7); });
    Indexed short_{"short", 3, 8, 21, 11};
    short_.layout = rowsAs([](QByteArray r) { return r.chopped(5); });
    for (const Indexed &v : {badFilter, short_}) {
        SCOPED_TRACE(v.name);
        const QByteArray data = indexedPng(v);
        const Decoded decoded = direct(data);
        ASSERT_TRUE(decoded.taken);
        EXPECT_FALSE(decoded.ok);
        EXPECT_FALSE(decoded.step.isEmpty());
        const Decoded reference = throughLibpng(data);
        ASSERT_TRUE(reference.taken);
        EXPECT_FALSE(reference.ok);
        EXPECT_FALSE(readImageData(data).ok());
    }
}

} // namespace
