// The PNG conformance images (libpng's PngSuite and test images, crashers included) through the intake's
// decoder, held against libpng as Qt's reader runs it: every file the intake decodes gives libpng's pixels,
// every file libpng refuses is refused, and no file makes any reader allocate a chunk it does not hold.
#include "ImageFile.h"
#include "PngChunks.h"
#include "PngDirect.h"
#include "PngRows.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int maxSide = 32'768;

QStringList fixtures() {
    QStringList paths;
    QDirIterator it(QStringLiteral(VORMELIC_PNG_FIXTURES), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    return paths;
}

QByteArray bytesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// libpng's verdict and pixels, as the thumbnail loader's reader gets them (no checks of ours in front).
struct Reference {
    bool ok = false;
    QImage image;
};

// `toSrgb`: the pixels converted to sRGB from the colour space the reader gives them.
Reference throughQt(const QByteArray &data, bool toSrgb = false) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(true);
    Reference reference;
    reference.ok = reader.read(&reference.image) && !reference.image.isNull();
    if (reference.ok && toSrgb && reference.image.colorSpace().isValid()) {
        reference.image = reference.image.convertToFormat(
            reference.image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        reference.image.convertToColorSpace(QColorSpace::SRgb);
    }
    if (reference.ok)
        reference.image = reference.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return reference;
}

// The pixels alone (a reader's colour space tag is not part of them), each channel within `tolerance`.
::testing::AssertionResult samePixels(const QImage &a, const QImage &b, int tolerance = 0) {
    if (a.size() != b.size() || a.format() != b.format())
        return ::testing::AssertionFailure() << "size or format differs";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto *pa = a.constScanLine(y) + x * 4, *pb = b.constScanLine(y) + x * 4;
            const auto apart = [&](int i) { return std::abs(int(pa[i]) - int(pb[i])) > tolerance; };
            if (apart(0) || apart(1) || apart(2) || apart(3))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << ": " << std::hex << qFromBigEndian<quint32>(pa)
                       << " instead of " << qFromBigEndian<quint32>(pb);
        }
    return ::testing::AssertionSuccess();
}

struct Streamed {
    std::optional<Status> status; // std::nullopt: the intake hands the file to the general decoder
    QImage image;
};

Streamed throughIntake(const QByteArray &data) {
    Streamed streamed;
    const auto begin = [&](const PngRows::Header &header) {
        streamed.image = QImage(header.size, QImage::Format_RGBA8888_Premultiplied);
        streamed.image.fill(Qt::transparent);
        return Status();
    };
    const auto sink = [&](int first, int count, const uchar *rgba, qsizetype stride) {
        for (int i = 0; i < count; ++i)
            std::memcpy(streamed.image.scanLine(first + i), rgba + i * stride,
                        size_t(streamed.image.width()) * 4);
    };
    streamed.status = PngRows::decode(data, maxSide, begin, {sink});
    return streamed;
}

TEST(PngConformance, IntakeDecodesAsLibpngAndRefusesWhatItRefuses) {
    const QStringList paths = fixtures();
    ASSERT_GT(paths.size(), 150) << "the conformance images are in " << VORMELIC_PNG_FIXTURES;
    int streamedFiles = 0;
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray data = bytesOf(path);
        const Streamed streamed = throughIntake(data);
        // Not streamed: the intake and the thumbnail loader both read it with readImageData.
        const std::optional<Result<QImage>> general =
            streamed.status ? std::nullopt : std::optional<Result<QImage>>(readImageData(data));
        const bool accepted = streamed.status ? streamed.status->ok() : general->ok();
        if (!accepted)
            continue; // refused: whatever libpng says (it may take seconds over a crasher), nothing vanishes
        // Where the intake converts the file's colour to sRGB, it is held to Qt's conversion of the same
        // pixels.
        const std::optional<PngColour> colour = PngDirect::colourOf(data, maxSide);
        const bool converted = streamed.status && colour && !colour->isSrgb();
        const Reference reference = throughQt(data, converted);
        ASSERT_TRUE(reference.ok) << "the intake accepts a file libpng refuses";
        // The general decoder is the thumbnail loader itself, so only the streamed pixels need comparing.
        if (streamed.status) {
            ++streamedFiles;
            EXPECT_TRUE(samePixels(streamed.image, reference.image, converted ? 2 : 0));
        }
    }
    EXPECT_GE(streamedFiles, 25) << "the streaming decoders see their share of the images";
}

// Opaque 16-bit images are streamed, scaled to 8 bits: every one of the 65,536 values of each channel comes
// out as Qt rounds it, in colour and in grey.
TEST(PngConformance, SixteenBitChannelsRoundAsQtRoundsThem) {
    QImage colour(256, 256, QImage::Format_RGBX64);
    QImage grey(256, 256, QImage::Format_Grayscale16);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const quint16 v = quint16(y * 256 + x);
            reinterpret_cast<QRgba64 *>(colour.scanLine(y))[x] =
                QRgba64::fromRgba64(v, quint16(65535 - v), quint16(v * 7919u), 65535);
            reinterpret_cast<quint16 *>(grey.scanLine(y))[x] = v;
        }
    for (const QImage &image : {colour, grey}) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "png").write(image));
        ASSERT_EQ(int(data[24]), 16) << "a 16-bit PNG";
        const Streamed streamed = throughIntake(data);
        ASSERT_TRUE(streamed.status && streamed.status->ok()) << "streamed";
        const Reference reference = throughQt(data);
        ASSERT_TRUE(reference.ok);
        EXPECT_TRUE(samePixels(streamed.image, reference.image)) << image.format();
    }
}

// libpng's crashers declare a 1 GiB chunk in a 57-byte file: refused from the chunk headers before any reader
// allocates, with the step that says why, by the probes and the decoders alike.
TEST(PngConformance, HugeDeclaredChunksAreRefusedBeforeAnyAllocation) {
    int files = 0;
    for (const QString &path : fixtures()) {
        if (!path.contains(QStringLiteral("/crashers/huge_")) ||
            path.endsWith(QStringLiteral("huge_IDAT.png")))
            continue;
        ++files;
        SCOPED_TRACE(path.toStdString());
        const QByteArray data = bytesOf(path);
        const QString oversized = QString::fromLatin1(PngChunks::oversizedStep);
        const Result<ImageHeader> probedFile = probeImageFile(path);
        ASSERT_FALSE(probedFile.ok());
        EXPECT_EQ(probedFile.failure().step, oversized);
        const Result<ImageHeader> probedData = probeImageData(data);
        ASSERT_FALSE(probedData.ok());
        EXPECT_EQ(probedData.failure().step, oversized);
        const Result<QImage> read = readImageData(data);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.failure().step, oversized);
        const Streamed streamed = throughIntake(data);
        ASSERT_TRUE(streamed.status.has_value());
        ASSERT_FALSE(streamed.status->ok());
        EXPECT_EQ(streamed.status->failure().step, oversized);
    }
    EXPECT_GE(files, 15);
}

// Chunks are checked by what they declare, before anything is read: a file still being written is incomplete,
// not refused for its size; IDAT is bounded by the file alone.
TEST(PngChunks, WalkVerdicts) {
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [](const char *type, quint32 length, qsizetype present) {
        QByteArray out(4, '\0');
        out[0] = char(length >> 24);
        out[1] = char(length >> 16);
        out[2] = char(length >> 8);
        out[3] = char(length);
        return out + QByteArray(type, 4) + QByteArray(present, 'x') + QByteArray(4, '\0');
    };
    const QByteArray end = chunk("IEND", 0, 0);
    const QByteArray ihdr = chunk("IHDR", 13, 13);
    const struct {
        const char *name;
        QByteArray data;
        const char *step; // nullptr: accepted
    } table[] = {
        {"plain", signature + ihdr + chunk("IDAT", 10, 10) + end, nullptr},
        {"text at the limit", signature + ihdr + chunk("tEXt", 8'000'000, 8'000'000) + end, nullptr},
        {"text over the limit", signature + ihdr + chunk("tEXt", 8'000'001, 8'000'001) + end,
         PngChunks::oversizedStep},
        {"image data over the limit", signature + ihdr + chunk("IDAT", 8'000'001, 8'000'001) + end, nullptr},
        {"declared over the limit, cut", signature + ihdr + QByteArray("\x3f\xff\xff\xffzTXt", 8),
         PngChunks::oversizedStep},
        {"cut inside a chunk", signature + ihdr + chunk("IDAT", 10, 10).left(12), PngChunks::incompleteStep},
        {"no IEND", signature + ihdr + chunk("IDAT", 10, 10), PngChunks::incompleteStep},
        {"invalid length", signature + ihdr + QByteArray("\x80\0\0\0IDAT", 8) + end,
         PngChunks::incompleteStep},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const std::optional<Failure> failure = PngChunks::check(row.data);
        ASSERT_EQ(failure.has_value(), row.step != nullptr)
            << (failure ? failure->message.toStdString() : "");
        if (failure)
            EXPECT_EQ(failure->step, QString::fromLatin1(row.step));
    }
}

} // namespace
