// A PNG prepared while it is decoded (rows hashed and reduced in one pass) against the general path: Qt's
// decoder, the hash of the whole normalised image, a smooth scale of it. The hash must be the same digits,
// or stored state and the duplicate checks would no longer match; the thumbnail the same within a tolerance.
#include "ImageFile.h"
#include "ImagePreparation.h"
#include "PngRows.h"

#include <QColorSpace>
#include <QtEndian>

#include <gtest/gtest.h>

#include <ostream>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <functional>

namespace {

using Payload = ClipboardImageReceiver::Payload;

struct Chunks {
    bool srgb = false;
    double gamma = 0; // a gAMA chunk when above 0
    bool chromaticities = false;
    QByteArray icc;         // an iCCP chunk when set
    bool colourKey = false; // tRNS on a grey or RGB image
    bool exif = false;
};

struct Fixture {
    const char *name;
    int colourType;
    int depth;
    bool interlaced = false;
    Chunks chunks = {};
    bool streamed = true; // whether the streamed path takes it (the others go through Qt's decoder)
    // The streamed path converts its colour to sRGB: its hash is of its own conversion (which differs from
    // Qt's by a level here and there), its thumbnail is held to Qt's conversion of the pixels.
    bool converted = false;
    int paletteEntries = 0;   // fewer entries than the depth can index; 0: all of them
    bool pastPalette = false; // samples that reach indices without an entry
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Fixture &f, std::ostream *out) {
    *out << f.name;
}

void appendData(png_structp png, png_bytep data, size_t length) {
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}
void flushNothing(png_structp) {}

// Deterministic screenshot-like content: gradients and flat blocks with hard edges, every block a colour (and
// an alpha, in the images that have one) of its own.
int sample(int x, int y, int channel, int maxValue) {
    const quint32 block = quint32(x / 40) * 7919u + quint32(y / 30) * 104729u;
    quint32 h = block * 2654435761u ^ quint32(channel) * 40503u;
    h ^= h >> 13;
    const int gradient = (x * 3 + y * (channel + 1)) / 16 % 256;
    const int value = (x / 40 + y / 30) % 3 == 0 ? int(h % 256) : gradient;
    return value * maxValue / 255;
}

QByteArray writePng(const Fixture &fixture, int width, int height) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendData, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), fixture.depth, fixture.colourType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int levels = 1 << fixture.depth;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (fixture.colourType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = fixture.paletteEntries > 0 ? fixture.paletteEntries : std::min(levels, 256);
        for (int i = 0; i < entries; ++i) {
            palette.push_back({png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 5)});
            alphas.push_back(png_byte(i * 61));
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (fixture.chunks.colourKey)
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    } else if (fixture.chunks.colourKey) {
        png_color_16 key{};
        key.red = key.green = key.blue = key.gray = png_uint_16(sample(0, 0, 0, levels - 1));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (fixture.chunks.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (fixture.chunks.gamma > 0)
        png_set_gAMA(png, info, fixture.chunks.gamma);
    if (fixture.chunks.chromaticities)
        png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
    if (!fixture.chunks.icc.isEmpty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(fixture.chunks.icc.constData()),
                     png_uint_32(fixture.chunks.icc.size()));
    if (fixture.chunks.exif) {
        // Little-endian TIFF header, one entry: orientation 6 (rotate 90 degrees clockwise).
        static png_byte exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                  0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
        png_set_eXIf_1(png, info, sizeof exif, exif);
    }
    if (fixture.pastPalette)
        png_set_check_for_invalid_index(png, 0);
    png_write_info(png, info);
    if (fixture.depth == 16)
        png_set_swap(png); // rows below are written in host order
    const int channels = png_get_channels(png, info);
    const int maxValue = fixture.colourType == PNG_COLOR_TYPE_PALETTE && !fixture.pastPalette
                             ? int(palette.size()) - 1
                             : levels - 1;
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_byte> image(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = image.data() + rowBytes * size_t(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int value = sample(x, y, c, maxValue);
                const int index = x * channels + c;
                if (fixture.depth == 16) {
                    reinterpret_cast<quint16 *>(row)[index] = quint16(value);
                } else if (fixture.depth == 8) {
                    row[index] = png_byte(value);
                } else {
                    const int perByte = 8 / fixture.depth;
                    const int shift = 8 - fixture.depth * (index % perByte + 1);
                    row[index / perByte] |= png_byte(value << shift);
                }
            }
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = image.data() + rowBytes * size_t(y);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The general path, as prepare() takes it for every other format; its thumbnail a smooth scale of the decoded
// pixels (an indexed image first made 32-bit: Qt scales those without smoothing).
struct Reference {
    QString hash;
    QImage thumb;
};
Reference generalPath(const QByteArray &png, int thumbnailPixels, bool toSrgb = false) {
    Result<QImage> decoded = readImageData(png);
    if (!decoded)
        return {};
    QImage &image = decoded.value();
    if (toSrgb && image.colorSpace().isValid())
        image.convertToColorSpace(QColorSpace::SRgb);
    const QImage pixels =
        image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_Mono
            ? image
            : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    const QSize target = image.size().scaled(thumbnailPixels, thumbnailPixels, Qt::KeepAspectRatio);
    return {ImagePreparation::pixelHash(image),
            std::max(image.width(), image.height()) <= thumbnailPixels
                ? image
                : pixels.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
}

// Mean and largest difference of premultiplied channels.
std::pair<double, int> difference(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    double total = 0;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 4; ++i) {
            const int d = std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
            total += d;
            largest = std::max(largest, d);
        }
    return {total / (double(x.width()) * x.height() * 4), largest};
}

bool takenByStream(const QByteArray &png) {
    return PngRows::decode(png, ImagePreparation::maxSide, [](const PngRows::Header &) { return Status(); },
                           {[](int, int, const uchar *, qsizetype) {}})
        .has_value();
}

class PngStreamingTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(PngStreamingTest, SameHashAndThumbnailAsTheGeneralPath) {
    const Fixture &fixture = GetParam();
    // Sides that the reductions do not divide, so the partial boxes at the edges are covered.
    const QByteArray png = writePng(fixture, 1203, 701);
    ASSERT_FALSE(png.isEmpty());
    EXPECT_EQ(takenByStream(png), fixture.streamed);

    const Reference reference = generalPath(png, 480, fixture.converted);
    ASSERT_FALSE(reference.hash.isEmpty());
    for (const int imagePixels : {0, 1000, 3000}) {
        const auto prepared = ImagePreparation::prepare(Payload::fromData(png), false, 480, imagePixels);
        ASSERT_TRUE(prepared) << prepared.failure().describe().toStdString();
        if (!fixture.converted)
            EXPECT_EQ(prepared.value().hash, reference.hash) << "kept image " << imagePixels;
        const QImage &thumb = prepared.value().thumb;
        ASSERT_EQ(thumb.size(), reference.thumb.size());
        EXPECT_EQ(thumb.hasAlphaChannel(), reference.thumb.hasAlphaChannel());
        const auto [mean, largest] = difference(thumb, reference.thumb);
        // A box reduction before the smooth scale moves hard edges by a fraction of a pixel: single pixels
        // along them differ, the picture does not.
        EXPECT_LE(mean, 4) << "kept image " << imagePixels << ", largest difference " << largest;
        if (fixture.streamed && imagePixels > 0) {
            const QImage &kept = prepared.value().image;
            EXPECT_LE(std::max(kept.width(), kept.height()), imagePixels);
            EXPECT_GT(std::max(kept.width(), kept.height()), std::min(imagePixels, 1203) / 2);
            EXPECT_NEAR(double(kept.width()) / kept.height(), 1203.0 / 701, 0.01)
                << "the kept image keeps the proportions";
        }
    }
}

QByteArray displayP3Profile() {
    return QColorSpace(QColorSpace::DisplayP3).iccProfile();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PngStreamingTest,
    ::testing::Values(
        Fixture{"rgb8", PNG_COLOR_TYPE_RGB, 8}, Fixture{"rgba8", PNG_COLOR_TYPE_RGBA, 8},
        Fixture{"palette8", PNG_COLOR_TYPE_PALETTE, 8},
        Fixture{"palette4Transparent", PNG_COLOR_TYPE_PALETTE, 4, false, {.colourKey = true}},
        Fixture{"palette1", PNG_COLOR_TYPE_PALETTE, 1},
        // Fewer entries than the depth can index (screenshots cut to a web palette), samples past them.
        Fixture{"palette8Of216", PNG_COLOR_TYPE_PALETTE, 8, false, {}, true, false, 216},
        Fixture{"palette8PastPalette", PNG_COLOR_TYPE_PALETTE, 8, false, {}, true, false, 100, true},
        Fixture{"palette8TransparentPastPalette",
                PNG_COLOR_TYPE_PALETTE,
                8,
                false,
                {.colourKey = true},
                true,
                false,
                100,
                true},
        Fixture{"palette2PastPalette", PNG_COLOR_TYPE_PALETTE, 2, false, {}, true, false, 3, true},
        Fixture{"palette1PastPalette", PNG_COLOR_TYPE_PALETTE, 1, false, {}, true, false, 1, true},
        Fixture{"palette8Srgb", PNG_COLOR_TYPE_PALETTE, 8, false, {.srgb = true}, true, false, 216},
        Fixture{"gray8", PNG_COLOR_TYPE_GRAY, 8}, Fixture{"gray4", PNG_COLOR_TYPE_GRAY, 4},
        Fixture{"gray2", PNG_COLOR_TYPE_GRAY, 2}, Fixture{"gray1", PNG_COLOR_TYPE_GRAY, 1},
        Fixture{"rgb16", PNG_COLOR_TYPE_RGB, 16}, Fixture{"gray16", PNG_COLOR_TYPE_GRAY, 16},
        Fixture{"grayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        Fixture{"srgb", PNG_COLOR_TYPE_RGB, 8, false, {.srgb = true}},
        Fixture{"srgbGammaChromaticities",
                PNG_COLOR_TYPE_RGBA,
                8,
                false,
                {.srgb = true, .gamma = 0.45455, .chromaticities = true}},
        // Converted to sRGB on the way:
        Fixture{"linearGamma", PNG_COLOR_TYPE_RGB, 8, false, {.gamma = 1.0}, true, true},
        Fixture{"displayP3Profile", PNG_COLOR_TYPE_RGB, 8, false, {.icc = displayP3Profile()}, true, true},
        Fixture{
            "displayP3ProfileAlpha", PNG_COLOR_TYPE_RGBA, 8, false, {.icc = displayP3Profile()}, true, true},
        // Left to the general decoder:
        Fixture{"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, {}, false},
        Fixture{"interlaced", PNG_COLOR_TYPE_RGBA, 8, true, {}, false},
        Fixture{"rgbColourKey", PNG_COLOR_TYPE_RGB, 8, false, {.colourKey = true}, false},
        Fixture{"exifOrientation", PNG_COLOR_TYPE_RGB, 8, false, {.exif = true}, false}),
    [](const ::testing::TestParamInfo<Fixture> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Hostile and broken files fail cleanly, as they did through Qt's decoder.

// Where the first (or last) chunk of this type starts.
quint32 chunkAt(const QByteArray &png, const char *type, bool last = false) {
    quint32 found = 0;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type) {
            found = quint32(at);
            if (!last)
                break;
        }
        at += 12 + qsizetype(length);
    }
    return found;
}

void fixCrc(QByteArray &png, quint32 at) {
    const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + at + 4), length + 4));
    qToBigEndian(crc, png.data() + at + 8 + length);
}

QByteArray withSize(QByteArray png, quint32 width, quint32 height) {
    const quint32 at = chunkAt(png, "IHDR");
    qToBigEndian(width, png.data() + at + 8);
    qToBigEndian(height, png.data() + at + 12);
    fixCrc(png, at);
    return png;
}

struct Broken {
    const char *name;
    std::function<QByteArray(const QByteArray &)> damage;
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Broken &b, std::ostream *out) {
    *out << b.name;
}

class BrokenPngTest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenPngTest, FailsCleanlyOnBothPaths) {
    const QByteArray good = writePng(Fixture{"rgba8", PNG_COLOR_TYPE_RGBA, 8}, 300, 200);
    const QByteArray bad = GetParam().damage(good);
    const auto prepared = ImagePreparation::prepare(Payload::fromData(bad), false, 480, 3000);
    EXPECT_FALSE(prepared);
    if (!prepared)
        EXPECT_FALSE(prepared.failure().step.isEmpty());
    EXPECT_FALSE(readImageData(bad)) << "the general decoder refuses it too";
}

// A wrong Adler-32 of the image data, in chunks whose CRCs are right, is refused: libpng refuses it too once
// it has read the rows, so a card taken with it would not load at the next start.
TEST(PngStreaming, AWrongStreamChecksumIsRefused) {
    const QByteArray good = writePng(Fixture{"rgb8", PNG_COLOR_TYPE_RGB, 8}, 300, 200);
    QByteArray odd = good;
    const quint32 at = chunkAt(odd, "IDAT", true); // the last one's data ends with the Adler-32
    const quint32 length = qFromBigEndian<quint32>(odd.constData() + at);
    odd[at + 8 + length - 1] = char(odd[at + 8 + length - 1] ^ 0x01);
    fixCrc(odd, at);
    EXPECT_TRUE(ImagePreparation::prepare(Payload::fromData(good), false, 480));
    const auto refused = ImagePreparation::prepare(Payload::fromData(odd), false, 480);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.failure().describe().contains(QStringLiteral("incorrect data check")))
        << refused.failure().describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Damage, BrokenPngTest,
    ::testing::Values(
        Broken{"sidesOverTheLimit", [](const QByteArray &png) { return withSize(png, 40'000, 200); }},
        Broken{"pixelsOverTheLimit", [](const QByteArray &png) { return withSize(png, 30'000, 30'000); }},
        Broken{"sizeLargerThanTheData", [](const QByteArray &png) { return withSize(png, 300, 20'000); }},
        Broken{"truncatedInThePixels", [](const QByteArray &png) { return png.left(png.size() / 2); }},
        Broken{"noEnd", [](const QByteArray &png) { return png.left(png.size() - 12); }},
        Broken{"badChecksum",
               [](const QByteArray &png) {
                   QByteArray bad = png;
                   bad[chunkAt(png, "IDAT") + 20] = char(bad[chunkAt(png, "IDAT") + 20] ^ 0x55);
                   return bad;
               }},
        Broken{"corruptDeflateWithAGoodChecksum",
               [](const QByteArray &png) {
                   QByteArray bad = png;
                   const quint32 at = chunkAt(png, "IDAT");
                   for (int i = 10; i < 40; ++i)
                       bad[at + 8 + i] = char(0xff);
                   fixCrc(bad, at);
                   return bad;
               }}),
    [](const ::testing::TestParamInfo<Broken> &info) { return std::string(info.param.name); });

} // namespace
