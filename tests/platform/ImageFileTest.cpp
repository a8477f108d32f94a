#include "ImageFile.h"
#include "Thumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QUrl>

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

// Four quadrants of distinct colours, so a rotation or mirror shows: top-left red, top-right green,
// bottom-left blue, bottom-right yellow.
const QColor topLeft(220, 30, 30), topRight(30, 200, 30), bottomLeft(30, 30, 220), bottomRight(230, 220, 30);

QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2, top = y < height / 2;
            image.setPixelColor(x, y, top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight));
        }
    return image;
}

// Noise compresses badly, so truncating the file cuts into the pixel data.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    return image;
}

QByteArray encode(const QImage &image, const char *format, int quality = 95)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return data;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

void appendBE16(QByteArray &out, int value)
{
    out += char((value >> 8) & 0xFF);
    out += char(value & 0xFF);
}

void appendBE32(QByteArray &out, quint32 value)
{
    appendBE16(out, int(value >> 16));
    appendBE16(out, int(value & 0xFFFF));
}

// Splices a minimal APP1 Exif segment (big-endian TIFF, IFD0 with one Orientation entry) after SOI.
QByteArray withExifOrientation(QByteArray jpeg, int orientation)
{
    QByteArray tiff("MM");
    appendBE16(tiff, 42);
    appendBE32(tiff, 8); // IFD0 right after the header
    appendBE16(tiff, 1); // one entry
    appendBE16(tiff, 0x0112);
    appendBE16(tiff, 3); // SHORT
    appendBE32(tiff, 1);
    appendBE16(tiff, orientation);
    appendBE16(tiff, 0);
    appendBE32(tiff, 0); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    appendBE16(segment, int(payload.size()) + 2);
    segment += payload;
    jpeg.insert(2, segment);
    return jpeg;
}

// Colour distance small enough for lossy formats.
::testing::AssertionResult near(const QColor &actual, const QColor &expected, int tolerance = 40)
{
    const int d = qAbs(actual.red() - expected.red()) + qAbs(actual.green() - expected.green()) +
                  qAbs(actual.blue() - expected.blue());
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not near "
                                         << expected.name().toStdString();
}

// The colours at the centres of the four quadrants: top-left, top-right, bottom-left, bottom-right.
std::array<QColor, 4> corners(const QImage &image)
{
    const int w = image.width(), h = image.height();
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4), image.pixelColor(w / 4, 3 * h / 4),
            image.pixelColor(3 * w / 4, 3 * h / 4)};
}

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ImageFileTest, ProbesAndReadsPngJpegTiffWebp)
{
    const QImage source = quadrants(120, 80);
    for (const char *format : {"png", "jpeg", "tiff", "webp"}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(QImageWriter::supportedImageFormats().contains(format)) << "qt6-image-formats-plugins missing?";
        const QString file = path(QStringLiteral("shot.") + QLatin1String(format));
        writeFile(file, encode(source, format));

        const auto header = probeImageFile(file);
        ASSERT_TRUE(header.ok()) << header.failure().describe().toStdString();
        EXPECT_EQ(header.value().storedSize, QSize(120, 80));
        EXPECT_EQ(header.value().uprightSize(), QSize(120, 80));
        EXPECT_EQ(header.value().orientation, 1);
        EXPECT_EQ(header.value().format, QByteArray(format));

        const auto image = readImageFile(file);
        ASSERT_TRUE(image.ok()) << image.failure().describe().toStdString();
        EXPECT_EQ(image.value().size(), QSize(120, 80));
        const auto c = corners(image.value());
        EXPECT_TRUE(near(c[0], topLeft));
        EXPECT_TRUE(near(c[1], topRight));
        EXPECT_TRUE(near(c[2], bottomLeft));
        EXPECT_TRUE(near(c[3], bottomRight));

        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        const auto fromData = probeImageData(data);
        ASSERT_TRUE(fromData.ok());
        EXPECT_EQ(fromData.value().storedSize, QSize(120, 80));
        const auto decoded = readImageData(data, 60);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value().size(), QSize(60, 40));
    }
}

TEST_F(ImageFileTest, FormatIsDecidedByContentNotByName)
{
    const QString file = path(QStringLiteral("really-a-jpeg.png"));
    writeFile(file, encode(quadrants(40, 20), "jpeg"));
    const auto header = probeImageFile(file);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header.value().format, QByteArray("jpeg"));
    EXPECT_TRUE(readImageFile(file).ok());
}

TEST_F(ImageFileTest, ExifOrientationSixIsAppliedAndExchangesTheSides)
{
    const QString file = path(QStringLiteral("rotated.jpg"));
    writeFile(file, withExifOrientation(encode(quadrants(120, 80), "jpeg"), 6));

    const auto header = probeImageFile(file);
    ASSERT_TRUE(header.ok()) << header.failure().describe().toStdString();
    EXPECT_EQ(header.value().orientation, 6);
    EXPECT_EQ(header.value().storedSize, QSize(120, 80));
    EXPECT_EQ(header.value().uprightSize(), QSize(80, 120));

    const auto image = readImageFile(file);
    ASSERT_TRUE(image.ok()) << image.failure().describe().toStdString();
    EXPECT_EQ(image.value().size(), QSize(80, 120));
    // Turned a quarter clockwise: the stored bottom-left comes to the top-left.
    const auto c = corners(image.value());
    EXPECT_TRUE(near(c[0], bottomLeft));
    EXPECT_TRUE(near(c[1], topLeft));
    EXPECT_TRUE(near(c[2], bottomRight));
    EXPECT_TRUE(near(c[3], topRight));

    // The downscale is computed on the upright size, not on the stored one.
    const auto small = readImageFile(file, 60);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small.value().size(), QSize(40, 60));
    const auto s = corners(small.value());
    EXPECT_TRUE(near(s[0], bottomLeft));
    EXPECT_TRUE(near(s[3], topRight));
}

TEST_F(ImageFileTest, EveryExifOrientationIsReported)
{
    const QByteArray jpeg = encode(quadrants(64, 32), "jpeg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QByteArray data = withExifOrientation(jpeg, orientation);
        const auto header = probeImageData(data);
        ASSERT_TRUE(header.ok());
        EXPECT_EQ(header.value().orientation, orientation);
        const QSize upright = orientation >= 5 ? QSize(32, 64) : QSize(64, 32);
        EXPECT_EQ(header.value().uprightSize(), upright);
        const auto image = readImageData(data);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image.value().size(), upright);
    }
}

TEST_F(ImageFileTest, DownscalesTheLongestSideAndNeverEnlarges)
{
    const QString file = path(QStringLiteral("small.png"));
    writeFile(file, encode(quadrants(120, 80), "png"));
    const struct {
        int max;
        QSize expected;
    } cases[] = {{0, {120, 80}}, {120, {120, 80}}, {121, {120, 80}}, {5000, {120, 80}}, {60, {60, 40}},
                 {1, {1, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        const auto image = readImageFile(file, c.max);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image.value().size(), c.expected);
    }
    const QString tall = path(QStringLiteral("tall.jpg"));
    writeFile(tall, encode(quadrants(30, 300), "jpeg"));
    const auto image = readImageFile(tall, 100);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().size(), QSize(10, 100));
}

TEST_F(ImageFileTest, TruncatedPngIsAFailure)
{
    const QByteArray png = encode(noise(300, 200), "png");
    ASSERT_GT(png.size(), 100000);
    for (const qsizetype length : {png.size() / 2, png.size() - 12 /* only IEND missing */, qsizetype(40)}) {
        SCOPED_TRACE(length);
        const QString file = path(QStringLiteral("cut.png"));
        writeFile(file, png.left(length));
        const auto image = readImageFile(file);
        ASSERT_FALSE(image.ok());
        EXPECT_FALSE(image.failure().step.isEmpty());
        EXPECT_FALSE(readImageData(png.left(length)).ok());
        EXPECT_TRUE(makeThumbnail(QUrl::fromLocalFile(file), 100).isNull());
    }
    EXPECT_TRUE(readImageData(png).ok());
}

TEST_F(ImageFileTest, TruncatedJpegIsAFailureNotAGreyHalfImage)
{
    const QByteArray jpeg = encode(noise(300, 200), "jpeg", 90);
    ASSERT_GT(jpeg.size(), 20000);
    // Qt itself decodes the cut data into a full-size image with no error: that is the trap.
    {
        QBuffer buffer;
        buffer.setData(jpeg.left(jpeg.size() / 2));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_FALSE(reader.read().isNull()) << "Qt now refuses truncated JPEGs itself";
    }
    for (const qsizetype length : {jpeg.size() / 2, jpeg.size() - 2 /* only EOI missing */}) {
        SCOPED_TRACE(length);
        const QString file = path(QStringLiteral("cut.jpg"));
        writeFile(file, jpeg.left(length));
        const auto image = readImageFile(file);
        ASSERT_FALSE(image.ok());
        EXPECT_TRUE(image.failure().describe().contains(QStringLiteral("incomplete"))) <<
            image.failure().describe().toStdString();
        EXPECT_FALSE(readImageData(jpeg.left(length), 50).ok());
    }
    // An end marker inside a metadata segment (an embedded thumbnail) does not make cut data whole.
    QByteArray withThumbnailMarker = jpeg;
    QByteArray app2("\xFF\xE2\x00\x06" "ab\xFF\xD9", 8);
    withThumbnailMarker.insert(2, app2);
    EXPECT_TRUE(readImageData(withThumbnailMarker).ok());
    EXPECT_FALSE(readImageData(withThumbnailMarker.left(withThumbnailMarker.size() - 100)).ok());
    // Progressive JPEG: several scans with tables between them.
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noise(200, 100)));
    }
    EXPECT_TRUE(readImageData(progressive).ok());
    EXPECT_FALSE(readImageData(progressive.left(progressive.size() * 2 / 3)).ok());
    // Bytes after the end marker (camera trailers) are fine.
    EXPECT_TRUE(readImageData(jpeg + QByteArray(64, '\0') + "TRAILER").ok());
}

TEST_F(ImageFileTest, NotAnImageOrMissingFileIsAFailureWithItsErrorNumber)
{
    const auto missing = readImageFile(path(QStringLiteral("missing.png")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().errorNumber, ENOENT);
    const auto missingProbe = probeImageFile(path(QStringLiteral("missing.png")));
    ASSERT_FALSE(missingProbe.ok());
    EXPECT_EQ(missingProbe.failure().errorNumber, ENOENT);

    const auto folder = readImageFile(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.failure().errorNumber, EISDIR);

    const QString text = path(QStringLiteral("notes.png"));
    writeFile(text, "not an image at all\n");
    EXPECT_FALSE(readImageFile(text).ok());
    EXPECT_FALSE(probeImageFile(text).ok());
    EXPECT_FALSE(readImageData(QByteArray()).ok());
    EXPECT_FALSE(probeImageData(QByteArray()).ok());
    const QString empty = path(QStringLiteral("empty.png"));
    writeFile(empty, QByteArray());
    EXPECT_FALSE(probeImageFile(empty).ok());
}

TEST_F(ImageFileTest, FortyMegapixelPngDecodesAtFullSizeOnceTheLimitIsRaised)
{
    const QString file = path(QStringLiteral("huge.png"));
    {
        QImage big(8000, 5000, QImage::Format_ARGB32); // 160 MB decoded, above Qt's default of 128 MB
        big.fill(QColor(10, 120, 200, 255));
        QImageWriter writer(file, "png");
        writer.setCompression(pngWriterCompression(1));
        ASSERT_TRUE(writer.write(big)) << writer.errorString().toStdString();
    }
    const auto header = probeImageFile(file);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header.value().storedSize, QSize(8000, 5000));

    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(128); // Qt's default
    EXPECT_FALSE(readImageFile(file).ok()) << "128 MB should not be enough for 8000 x 5000 x 4 bytes";
    QImageReader::setAllocationLimit(before);

    raiseImageAllocationLimit();
    raiseImageAllocationLimit(); // once is enough; a second call changes nothing
    EXPECT_GE(QImageReader::allocationLimit(), 512);
    auto image = readImageFile(file);
    ASSERT_TRUE(image.ok()) << image.failure().describe().toStdString();
    EXPECT_EQ(image.value().size(), QSize(8000, 5000));
    EXPECT_EQ(image.value().pixelColor(7999, 4999), QColor(10, 120, 200));
    image.value() = QImage();

    const QImage thumbnail = makeThumbnail(QUrl::fromLocalFile(file), 480);
    EXPECT_EQ(thumbnail.size(), QSize(480, 300));
}

TEST_F(ImageFileTest, ThumbnailsOnlyForLocalFiles)
{
    const QString file = path(QStringLiteral("t.jpg"));
    writeFile(file, withExifOrientation(encode(quadrants(200, 100), "jpeg"), 8));
    EXPECT_EQ(makeThumbnail(QUrl::fromLocalFile(file), 50).size(), QSize(25, 50));
    EXPECT_EQ(makeThumbnail(QUrl::fromLocalFile(file), 1000).size(), QSize(100, 200));
    EXPECT_TRUE(makeThumbnail(QUrl(QStringLiteral("https://example.com/t.jpg")), 50).isNull());
    EXPECT_TRUE(makeThumbnail(QUrl::fromLocalFile(path(QStringLiteral("none.jpg"))), 50).isNull());
    EXPECT_TRUE(makeThumbnail(QUrl::fromLocalFile(file), 0).isNull());
}

// ---------------------------------------------------------------------------------------------------------------
// HEIC: the fixture is encoded with libheif's own HEVC encoder (x265) when the library has one.

namespace {

struct HeifFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
    void operator()(heif_image *i) const { heif_image_release(i); }
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};

heif_error appendTo(heif_context *, const void *data, size_t size, void *target)
{
    static_cast<QByteArray *>(target)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// An empty array when libheif cannot encode HEVC here.
QByteArray encodeHeic(const QImage &source, QString *why)
{
    heif_init(nullptr);
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    std::unique_ptr<heif_encoder, HeifFree> encoder(rawEncoder);
    if (error.code != heif_error_Ok || !encoder) {
        *why = QString::fromUtf8(error.message);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder.get(), 92);
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_image *rawImage = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage);
    std::unique_ptr<heif_image, HeifFree> image(rawImage);
    heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_image_handle *rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle);
    std::unique_ptr<heif_image_handle, HeifFree> handle(rawHandle);
    if (error.code != heif_error_Ok) {
        *why = QString::fromUtf8(error.message);
        return {};
    }
    QByteArray out;
    heif_writer writer{1, &appendTo};
    error = heif_context_write(context.get(), &writer, &out);
    if (error.code != heif_error_Ok) {
        *why = QString::fromUtf8(error.message);
        return {};
    }
    return out;
}

// libheif 1.15 writes a 'pixi' property (16 bytes) associated with the primary image. Overwriting it in place by
// an irot or imir property of the same box size gives a fixture with a transformation, without moving the data.
QByteArray withTransformProperty(QByteArray heic, const char *type, int value)
{
    const qsizetype at = heic.indexOf("pixi");
    if (at < 4)
        return {};
    heic.replace(at, 4, type, 4);
    heic[at + 4] = char(value);
    for (int i = 5; i < 12; ++i)
        heic[at + i] = 0;
    return heic;
}

} // namespace

TEST_F(ImageFileTest, HeicIsReadThroughLibheif)
{
    QString why;
    const QByteArray heic = encodeHeic(quadrants(64, 48), &why);
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif cannot encode HEVC here (" << why.toStdString()
                     << "), and no HEIC fixture is available";

    // Detected by content: the name says PNG.
    const QString file = path(QStringLiteral("photo.png"));
    writeFile(file, heic);
    const auto header = probeImageFile(file);
    ASSERT_TRUE(header.ok()) << header.failure().describe().toStdString();
    EXPECT_EQ(header.value().format, QByteArray("heic"));
    EXPECT_EQ(header.value().storedSize, QSize(64, 48));
    EXPECT_EQ(header.value().orientation, 1);

    const auto image = readImageFile(file);
    ASSERT_TRUE(image.ok()) << image.failure().describe().toStdString();
    EXPECT_EQ(image.value().size(), QSize(64, 48));
    auto c = corners(image.value());
    EXPECT_TRUE(near(c[0], topLeft, 60));
    EXPECT_TRUE(near(c[1], topRight, 60));
    EXPECT_TRUE(near(c[2], bottomLeft, 60));
    EXPECT_TRUE(near(c[3], bottomRight, 60));

    const auto small = readImageData(heic, 32);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small.value().size(), QSize(32, 24));
    EXPECT_EQ(readImageData(heic, 500).value().size(), QSize(64, 48));

    const auto cut = readImageData(heic.left(heic.size() - 60));
    EXPECT_FALSE(cut.ok());
    EXPECT_TRUE(makeThumbnail(QUrl::fromLocalFile(file), 16).size() == QSize(16, 12));
}

TEST_F(ImageFileTest, HeicTransformationsAreAppliedAndReported)
{
    QString why;
    const QByteArray heic = encodeHeic(quadrants(64, 48), &why);
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif cannot encode HEVC here (" << why.toStdString() << ")";
    if (withTransformProperty(heic, "irot", 0).isEmpty())
        GTEST_SKIP() << "this libheif writes no 'pixi' property to turn into a transformation";

    const struct {
        const char *type;
        int value;
        int orientation;
        std::array<QColor, 4> expected; // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {"irot", 3, 6, {bottomLeft, topLeft, bottomRight, topRight}}, // 270 anticlockwise = 90 clockwise
        {"irot", 1, 8, {topRight, bottomRight, topLeft, bottomLeft}},
        {"irot", 2, 3, {bottomRight, bottomLeft, topRight, topLeft}},
        {"imir", 0, 4, {bottomLeft, bottomRight, topLeft, topRight}}, // top and bottom exchanged
        {"imir", 1, 2, {topRight, topLeft, bottomRight, bottomLeft}}, // left and right exchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        const QByteArray data = withTransformProperty(heic, c.type, c.value);
        const auto header = probeImageData(data);
        ASSERT_TRUE(header.ok()) << header.failure().describe().toStdString();
        EXPECT_EQ(header.value().orientation, c.orientation);
        EXPECT_EQ(header.value().storedSize, QSize(64, 48));
        const auto image = readImageData(data);
        ASSERT_TRUE(image.ok()) << image.failure().describe().toStdString();
        EXPECT_EQ(image.value().size(), header.value().uprightSize());
        const auto seen = corners(image.value());
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(seen[size_t(i)], c.expected[size_t(i)], 60)) << "corner " << i;
    }
}

// Files from outside that would block, swamp or mislead a reader: each is refused with its reason, without
// waiting on the FIFO, without reading the device and without allocating what the header claims.
TEST_F(ImageFileTest, HostileFilesAreRefusedBeforeAnythingLargeIsReadOrDecoded) {
    const QString fifo = path(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = path(QStringLiteral("zero.png"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString sparse = path(QStringLiteral("sparse.jpg"));
    writeFile(sparse, encode(quadrants(64, 64), "jpeg"));
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(qint64(3) << 30)); // 3 GiB behind a valid header, taking no disk space
    }
    const QString svg = path(QStringLiteral("vector.png"));
    writeFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" "
                   "height=\"64\"/></svg>");
    const QString xpm = path(QStringLiteral("text.png"));
    writeFile(xpm, "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n");
    QByteArray lie = encode(quadrants(16, 16), "jpeg");
    const qsizetype sof = lie.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(sof, 0);
    lie[sof + 5] = char(0xEA); // 60000 x 60000: 14 GB of pixels
    lie[sof + 6] = char(0x60);
    lie[sof + 7] = char(0xEA);
    lie[sof + 8] = char(0x60);
    const QString liar = path(QStringLiteral("liar.jpg"));
    writeFile(liar, lie);

    const struct {
        const char *name;
        QString file;
        bool probes;       // the header alone is fine
        QString readError; // part of the failure's text when it is read
    } table[] = {
        {"FIFO without a writer", fifo, false, QStringLiteral("Not a regular file")},
        {"link to a device", device, false, QStringLiteral("Not a regular file")},
        {"3 GiB sparse JPEG", sparse, true, QStringLiteral("larger than")},
        {"SVG named .png", svg, false, QStringLiteral("supported format")},
        {"XPM named .png", xpm, false, QStringLiteral("supported format")},
        {"JPEG header claiming 60000 x 60000", liar, true, QStringLiteral("allocation limit")},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const auto header = probeImageFile(row.file);
        EXPECT_EQ(header.ok(), row.probes) << (header ? "" : header.failure().describe().toStdString());
        const auto image = readImageFile(row.file);
        ASSERT_FALSE(image.ok());
        EXPECT_TRUE(image.failure().describe().contains(row.readError))
            << image.failure().describe().toStdString();
    }

    const QString small = path(QStringLiteral("small.png"));
    writeFile(small, encode(quadrants(8, 8), "png"));
    EXPECT_TRUE(readImageFile(small, 0, 4096).ok());
    const auto limited = readImageFile(small, 0, 16);
    ASSERT_FALSE(limited.ok());
    EXPECT_TRUE(limited.failure().describe().contains(QStringLiteral("larger than")));
}

TEST(PngWriterCompression, EachZlibLevelReallyDeflates)
{
    // A smooth picture that deflates well at any level: stored, it would take its full pixel size.
    QImage picture(640, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(y % 256, (x / 3) % 256, 200));
    const auto encodedSize = [&](int compression) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(compression);
        EXPECT_TRUE(writer.write(picture));
        return bytes.size();
    };
    const qint64 stored = encodedSize(pngWriterCompression(0));
    EXPECT_GT(stored, qint64(picture.width()) * picture.height() * 3) << "level 0 stores the rows";
    for (int level = 1; level <= 9; ++level)
        EXPECT_LT(encodedSize(pngWriterCompression(level)), stored / 10) << "zlib level " << level;
}
