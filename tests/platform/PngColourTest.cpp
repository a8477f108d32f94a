// PNGs with colour chunks on the direct decoder: the chunks that describe sRGB leave the pixels as they are,
// any other colour is converted to sRGB (held to Qt's own conversion), and chunks that cannot be read leave
// the file to the general decoder. The fixtures are written by Qt and given their chunks here.
#include "PngColour.h"
#include "PngDirect.h"
#include "PngRows.h"
#include "Thumbnail.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int maxSide = 32'768;
// Several bands of rows, so that the conversion's threads share bands and bands follow one another.
constexpr int width = 77;
constexpr int height = 70;

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray chunk(const char *type, const QByteArray &body) {
    const QByteArray typed = QByteArray(type, 4) + body;
    return be32(quint32(body.size())) + typed +
           be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

QByteArray gama(quint32 value) {
    return chunk("gAMA", be32(value));
}

QByteArray chrm(const std::array<quint32, 8> &values) {
    QByteArray body;
    for (const quint32 value : values)
        body += be32(value);
    return chunk("cHRM", body);
}

constexpr std::array<quint32, 8> srgbPrimaries{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
constexpr std::array<quint32, 8> p3Primaries{31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000};

QByteArray deflated(const QByteArray &data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

QByteArray iccp(const QByteArray &profile, const QByteArray &name = "profile") {
    return chunk("iCCP", name + QByteArray(2, '\0') + deflated(profile));
}

QByteArray savedProfile(cmsHPROFILE profile) {
    QByteArray out;
    cmsUInt32Number bytes = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &bytes)) {
        out.resize(qsizetype(bytes));
        if (!cmsSaveProfileToMem(profile, out.data(), &bytes))
            out.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    return out;
}

// sRGB as many files carry it: a version 2 profile, the curve as a table of 1024 entries.
QByteArray tabulatedSrgbProfile() {
    std::vector<cmsUInt16Number> table(1024);
    for (size_t i = 0; i < table.size(); ++i) {
        const double v = double(i) / (table.size() - 1);
        table[i] = cmsUInt16Number(
            std::lround((v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 65535));
    }
    cmsToneCurve *curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile)
        cmsSetProfileVersion(profile, 2.1);
    return savedProfile(profile);
}

// A profile with the curve of sRGB but another red: close, yet not sRGB.
QByteArray nearlySrgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.66, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return savedProfile(profile);
}

QByteArray grayProfile() {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return savedProfile(profile);
}

// Dark and light ramps (where gamma curves part most), saturated colours, noise; with alpha, transparent,
// opaque and translucent pixels.
QImage picture(bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    quint32 noise = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            int r = (x * 255) / (width - 1), g = (y * 255) / (height - 1), b = int(noise >> 24);
            if (y % 10 < 3) // dark ramps
                r = g = b = x % 32;
            const int a = !alpha             ? 255
                          : (x + y) % 5 == 0 ? 0
                          : (x + y) % 5 == 1 ? 255
                                             : int(noise >> 16) & 0xff;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    return image;
}

QByteArray pngOf(const QImage &image, const QByteArray &chunks = {}) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    out.insert(8 + 25, chunks); // after IHDR
    return out;
}

struct Decoded {
    bool taken = false;
    bool ok = false;
    QImage image;
};

template <typename Decoder> Decoded decodeWith(const QByteArray &data, Decoder decoder) {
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
    const std::optional<Status> status = decoder(data, maxSide, begin, std::vector<PngRows::Sink>{sink});
    decoded.taken = status.has_value();
    decoded.ok = status && status->ok();
    return decoded;
}

Decoded direct(const QByteArray &data) {
    return decodeWith(data, PngDirect::decode);
}

Decoded chosen(const QByteArray &data) {
    return decodeWith(data, PngRows::decode);
}

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

struct Tagged {
    const char *name;
    std::function<QByteArray()> chunks;
};

// ---------------------------------------------------------------------------------------------------------
// Chunks that describe sRGB: the pixels as they stand, exactly those of the same file without them.

class PngColourAsSrgbTest : public ::testing::TestWithParam<Tagged> {};

TEST_P(PngColourAsSrgbTest, DecodesToThePixelsOfTheUntaggedFile) {
    for (const bool alpha : {false, true}) {
        const QImage image = picture(alpha);
        const Decoded untagged = direct(pngOf(image));
        ASSERT_TRUE(untagged.ok);
        const QByteArray data = pngOf(image, GetParam().chunks());
        const std::optional<PngColour> colour = PngDirect::colourOf(data, maxSide);
        ASSERT_TRUE(colour) << "the direct decoder takes the file";
        EXPECT_TRUE(colour->isSrgb());
        for (const Decoded &decoded : {direct(data), chosen(data)}) {
            ASSERT_TRUE(decoded.taken && decoded.ok) << (alpha ? "rgba" : "rgb");
            EXPECT_EQ(decoded.image, untagged.image) << (alpha ? "rgba" : "rgb");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, PngColourAsSrgbTest,
    ::testing::Values(
        Tagged{"srgbChunk", [] { return chunk("sRGB", QByteArray(1, '\0')); }},
        Tagged{"srgbBesideGammaAndChromaticities",
               [] { return chunk("sRGB", QByteArray(1, '\1')) + gama(45455) + chrm(srgbPrimaries); }},
        Tagged{"gammaAndSrgbChromaticities", [] { return gama(45455) + chrm(srgbPrimaries); }},
        Tagged{"gammaAlone", [] { return gama(45455); }},
        Tagged{"gammaAndChromaticitiesWithinTolerance",
               [] {
                   std::array<quint32, 8> near = srgbPrimaries;
                   for (quint32 &value : near)
                       value += 400;
                   return gama(45455 - 450) + chrm(near);
               }},
        Tagged{"chromaticitiesWithoutGamma", [] { return chrm(p3Primaries); }},
        Tagged{"qtSrgbProfile", [] { return iccp(QColorSpace(QColorSpace::SRgb).iccProfile()); }},
        Tagged{"tabulatedSrgbProfile", [] { return iccp(tabulatedSrgbProfile(), "sRGB IEC61966-2.1"); }},
        Tagged{"profileBeforeGamma", [] { return iccp(tabulatedSrgbProfile()) + gama(100000); }}),
    [](const ::testing::TestParamInfo<Tagged> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Any other colour: converted to sRGB within 2 levels of Qt's conversion of the same pixels.

struct Converted {
    const char *name;
    std::function<QByteArray()> chunks;
    std::function<QColorSpace()> space; // what the chunks describe, for Qt's reference conversion
};

class PngColourConvertedTest : public ::testing::TestWithParam<Converted> {};

TEST_P(PngColourConvertedTest, ConvertsToSrgbAsQtDoes) {
    for (const bool alpha : {false, true}) {
        const QImage image = picture(alpha);
        QImage reference = image;
        reference.setColorSpace(GetParam().space());
        reference.convertToColorSpace(QColorSpace::SRgb);
        reference = reference.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const Decoded untagged = direct(pngOf(image));

        const QByteArray data = pngOf(image, GetParam().chunks());
        const std::optional<PngColour> colour = PngDirect::colourOf(data, maxSide);
        ASSERT_TRUE(colour) << "the direct decoder takes the file";
        EXPECT_FALSE(colour->isSrgb());
        for (const Decoded &decoded : {direct(data), chosen(data)}) {
            ASSERT_TRUE(decoded.taken && decoded.ok) << (alpha ? "rgba" : "rgb");
            ASSERT_EQ(decoded.image.size(), reference.size());
            EXPECT_LE(largestDifference(decoded.image, reference), 2) << (alpha ? "rgba" : "rgb");
            EXPECT_GT(largestDifference(decoded.image, untagged.image), 8) << "the pixels were converted";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, PngColourConvertedTest,
    ::testing::Values(
        Converted{"displayP3Profile", [] { return iccp(QColorSpace(QColorSpace::DisplayP3).iccProfile()); },
                  [] { return QColorSpace(QColorSpace::DisplayP3); }},
        Converted{"profileBeforeSrgbChunk",
                  [] {
                      return iccp(QColorSpace(QColorSpace::DisplayP3).iccProfile()) +
                             chunk("sRGB", QByteArray(1, '\0'));
                  },
                  [] { return QColorSpace(QColorSpace::DisplayP3); }},
        Converted{"nearlySrgbProfile", [] { return iccp(nearlySrgbProfile()); },
                  [] {
                      return QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.66, 0.33), QPointF(0.30, 0.60),
                                         QPointF(0.15, 0.06), QColorSpace::TransferFunction::SRgb);
                  }},
        Converted{
            "linearGamma", [] { return gama(100000); },
            [] { return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Linear); }},
        Converted{"gamma18", [] { return gama(55556); },
                  [] { return QColorSpace(QColorSpace::Primaries::SRgb, 1.8f); }},
        Converted{"gamma22WithP3Chromaticities", [] { return gama(45455) + chrm(p3Primaries); },
                  [] {
                      return QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.68, 0.32), QPointF(0.265, 0.69),
                                         QPointF(0.15, 0.06), QColorSpace::TransferFunction::Gamma, 2.2f);
                  }}),
    [](const ::testing::TestParamInfo<Converted> &info) { return std::string(info.param.name); });

TEST(PngColour, KnownDisplayP3ColoursMapAsQtMapsThem) {
    const QColorTransform toSrgb =
        QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb);
    const std::optional<PngColour> p3 =
        PngColour::from({false, {}, {}, QColorSpace(QColorSpace::DisplayP3).iccProfile()});
    ASSERT_TRUE(p3);
    for (const QRgb colour : {qRgb(200, 100, 50), qRgb(255, 0, 0), qRgb(10, 200, 30), qRgb(4, 4, 4),
                              qRgb(128, 128, 128), qRgb(255, 255, 255)}) {
        const QRgb expected = toSrgb.map(colour);
        const uchar in[4] = {uchar(qRed(colour)), uchar(qGreen(colour)), uchar(qBlue(colour)), 77};
        uchar out[4] = {};
        p3->convert(in, out, 1);
        EXPECT_NEAR(out[0], qRed(expected), 1) << std::hex << colour;
        EXPECT_NEAR(out[1], qGreen(expected), 1) << std::hex << colour;
        EXPECT_NEAR(out[2], qBlue(expected), 1) << std::hex << colour;
        EXPECT_EQ(out[3], 77) << "alpha is copied";
    }
}

// A card made again at start shows the colours it showed when the file arrived: converted where the intake
// converts, as they stand where the tags describe sRGB.
TEST(PngColour, ThumbnailsShowTheColoursTheIntakeShows) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage solid(64, 48, QImage::Format_RGB32);
    const QRgb colour = qRgb(10, 200, 40);
    solid.fill(colour);
    const QRgb inP3 =
        QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(colour);
    const struct {
        const char *name;
        QByteArray chunks;
        QRgb shown;
    } cases[] = {
        {"Display P3 profile", iccp(QColorSpace(QColorSpace::DisplayP3).iccProfile()), inP3},
        {"gAMA and cHRM of sRGB", gama(45455) + chrm(srgbPrimaries), colour},
        {"untagged", {}, colour},
    };
    for (const auto &c : cases) {
        const QString path = folder.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(c.name)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngOf(solid, c.chunks));
        file.close();
        const QImage thumb = makeThumbnail(QUrl::fromLocalFile(path), 32);
        ASSERT_EQ(thumb.size(), QSize(32, 24)) << c.name;
        const QRgb shown = thumb.pixel(16, 12);
        EXPECT_NEAR(qRed(shown), qRed(c.shown), 2) << c.name;
        EXPECT_NEAR(qGreen(shown), qGreen(c.shown), 2) << c.name;
        EXPECT_NEAR(qBlue(shown), qBlue(c.shown), 2) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Colour chunks this decoder cannot read: the general decoder reads the file (and weighs them itself).

TEST(PngColour, UnreadableColourChunksAreLeftToTheGeneralDecoder) {
    const QImage image = picture(false);
    const Decoded untagged = direct(pngOf(image));
    ASSERT_TRUE(untagged.taken);
    std::array<quint32, 8> noWhite = p3Primaries;
    noWhite[1] = 0;
    const struct {
        const char *name;
        QByteArray chunks;
    } cases[] = {
        {"two gAMA", gama(45455) + gama(45455)},
        {"gAMA of three bytes", chunk("gAMA", QByteArray(3, '\1'))},
        {"gamma of zero", gama(0)},
        {"cHRM of 31 bytes", chunk("cHRM", QByteArray(31, '\1'))},
        {"chromaticities without a white", gama(45455) + chrm(noWhite)},
        {"unknown rendering intent", chunk("sRGB", QByteArray(1, '\7'))},
        {"two sRGB", chunk("sRGB", QByteArray(1, '\0')) + chunk("sRGB", QByteArray(1, '\0'))},
        {"profile that does not inflate", chunk("iCCP", "p\0\0not zlib"_qba)},
        {"profile without a name", chunk("iCCP", QByteArray(2, '\0') + deflated(tabulatedSrgbProfile()))},
        {"profile that is not ICC", iccp("not an ICC profile at all")},
        {"gray profile", iccp(grayProfile())},
        {"two profiles", iccp(tabulatedSrgbProfile()) + iccp(tabulatedSrgbProfile())},
    };
    for (const auto &c : cases) {
        const QByteArray data = pngOf(image, c.chunks);
        EXPECT_FALSE(direct(data).taken) << c.name;
        EXPECT_FALSE(PngDirect::colourOf(data, maxSide)) << c.name;
        // libpng weighs such chunks itself: where it drops them and streams the rows, they are the plain
        // ones.
        const Decoded general = chosen(data);
        if (general.taken)
            EXPECT_EQ(general.image, untagged.image) << c.name;
    }
}

TEST(PngColour, RecognisesSrgbProfilesOnly) {
    EXPECT_TRUE(PngColour::describesSrgb(QColorSpace(QColorSpace::SRgb).iccProfile()));
    EXPECT_TRUE(PngColour::describesSrgb(tabulatedSrgbProfile()));
    EXPECT_FALSE(PngColour::describesSrgb(QColorSpace(QColorSpace::DisplayP3).iccProfile()));
    EXPECT_FALSE(PngColour::describesSrgb(QColorSpace(QColorSpace::SRgbLinear).iccProfile()));
    EXPECT_FALSE(PngColour::describesSrgb(QColorSpace(QColorSpace::Primaries::SRgb, 2.2f).iccProfile()))
        << "a pure 2.2 curve parts from sRGB's in the darks";
    EXPECT_FALSE(PngColour::describesSrgb(nearlySrgbProfile()));
    EXPECT_FALSE(PngColour::describesSrgb(grayProfile()));
    EXPECT_FALSE(PngColour::describesSrgb(QByteArray(200, '\1')));
}

} // namespace
