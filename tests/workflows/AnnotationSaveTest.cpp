#include "AnnotationDocument.h"
#include "ImageEncoding.h"
#include "ImageFixtures.h"
#include "ShotExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <memory>

#include <unistd.h>

namespace {

constexpr int asyncTimeoutMs = 10000;

AnnotationStroke redBar() {
    AnnotationStroke s;
    s.tool = AnnotationTool::pen;
    s.points = {{10, 40}, {110, 40}};
    s.width = 12;
    s.color = QColor(255, 0, 0);
    return s;
}

// A 120 x 80 picture: left half green, right half blue.
QImage picture() {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(0, 160, 0));
    for (int y = 0; y < 80; ++y)
        for (int x = 60; x < 120; ++x)
            image.setPixelColor(x, y, QColor(0, 0, 200));
    return image;
}

QByteArray formatOf(const QString &path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

QImage decode(const QString &path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

int maxChannelDifference(QColor a, QColor b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class AnnotationSave : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST(AnnotationSaveFormat, FollowsTheNamesExtension) {
    const struct {
        const char *name;
        const char *format;
    } cases[] = {
        {"a.png", "png"},   {"a.PNG", "png"}, {"a.jpg", "jpeg"},  {"a.jpeg", "jpeg"}, {"a.JPG", "jpeg"},
        {"a.bmp", "bmp"},   {"a", "png"},     {"a.tiff", "tiff"}, {"a.gif", ""},      {"a.txt", ""},
        {"a.heic", "heic"}, {"a.pdf", ""},    {"a.HEIF", "heif"}, {"a.avif", "avif"},
    };
    for (const auto &c : cases) {
        QByteArray format =
            AnnotationDocument::saveFormatForPath(QStringLiteral("/tmp/") + QLatin1String(c.name));
        if (format == "jpg")
            format = "jpeg";
        if (format == "tif")
            format = "tiff";
        EXPECT_EQ(format, QByteArray(c.format)) << c.name;
    }
}

TEST_F(AnnotationSave, PngStaysPngWithTheRenderedPixels) {
    const QString file = path("shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    AnnotationDocument &document = opened.value();
    document.append(redBar());
    const QImage rendered = document.renderedImage().value().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(document.save().ok());

    EXPECT_EQ(formatOf(file), "png");
    EXPECT_EQ(decode(file), rendered);
    EXPECT_EQ(decode(file).pixelColor(60, 40), QColor(255, 0, 0));
    EXPECT_EQ(decode(file).pixelColor(30, 10), QColor(0, 160, 0));
    EXPECT_EQ(decode(file).pixelColor(90, 70), QColor(0, 0, 200));
    EXPECT_EQ(document.strokes().size(), 1);
}

TEST_F(AnnotationSave, JpegStaysJpeg) {
    const QString file = path("shot.jpg");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "jpeg", 95));
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    opened.value().append(redBar());
    ASSERT_TRUE(opened.value().save().ok());

    EXPECT_EQ(formatOf(file), "jpeg");
    const QImage saved = decode(file);
    ASSERT_EQ(saved.size(), QSize(120, 80));
    EXPECT_LE(maxChannelDifference(saved.pixelColor(60, 40), QColor(255, 0, 0)), 40);
    EXPECT_LE(maxChannelDifference(saved.pixelColor(20, 10), QColor(0, 160, 0)), 40);
    EXPECT_LE(maxChannelDifference(saved.pixelColor(100, 70), QColor(0, 0, 200)), 40);
}

TEST_F(AnnotationSave, TheNameDecidesTheTypeWhateverTheBytesWere) {
    const QString jpegNamed = path("named.jpeg");
    ASSERT_TRUE(fixtures::writeImage(jpegNamed, picture(), "png"));
    const QString pngNamed = path("named.png");
    ASSERT_TRUE(fixtures::writeImage(pngNamed, picture(), "jpeg"));
    const QString bare = path("named");
    ASSERT_TRUE(fixtures::writeImage(bare, picture(), "jpeg"));
    for (const QString &file : {jpegNamed, pngNamed, bare}) {
        ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
        ASSERT_TRUE(opened.ok()) << file.toStdString();
        opened.value().append(redBar());
        ASSERT_TRUE(opened.value().save().ok()) << file.toStdString();
    }
    EXPECT_EQ(formatOf(jpegNamed), "jpeg");
    EXPECT_EQ(formatOf(pngNamed), "png");
    EXPECT_EQ(formatOf(bare), "png");
}

TEST_F(AnnotationSave, OrientedFileIsSavedUprightWithoutTheTag) {
    const QString file = path("turned.jpg");
    // Stored 40 x 30 landscape, top half red, bottom half blue; orientation 6 turns it a quarter clockwise.
    QImage stored(40, 30, QImage::Format_RGB32);
    stored.fill(QColor(255, 0, 0));
    for (int y = 15; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            stored.setPixelColor(x, y, QColor(0, 0, 255));
    ASSERT_TRUE(fixtures::writeJpegWithOrientation(file, stored, 6));
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value().original().size(), QSize(30, 40));
    AnnotationStroke dot = redBar();
    dot.points = {{15, 20}};
    dot.width = 2;
    opened.value().append(dot);
    ASSERT_TRUE(opened.value().save().ok());

    QImageReader reader(file);
    reader.setAutoTransform(true);
    EXPECT_EQ(reader.size(), QSize(30, 40));
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    const QImage saved = decode(file);
    ASSERT_EQ(saved.size(), QSize(30, 40));
    // Turned clockwise, the stored top (red) is now on the right.
    EXPECT_GT(saved.pixelColor(27, 5).red(), 200);
    EXPECT_GT(saved.pixelColor(2, 35).blue(), 200);
}

TEST_F(AnnotationSave, WithoutStrokesTheFileIsUntouched) {
    const QString file = path("shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    {
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC),
                                       QFileDevice::FileModificationTime));
    }
    const QByteArray before = fixtures::readBytes(file);
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened.value().save().ok());
    opened.value().append(redBar());
    opened.value().undo();
    EXPECT_TRUE(opened.value().save().ok());
    EXPECT_EQ(fixtures::readBytes(file), before);
    EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), 1'600'000'000);
}

TEST_F(AnnotationSave, UnwritableTypeIsAnEncodingErrorAndChangesNothing) {
    for (const QString &name :
         {QStringLiteral("shot.gif"), QStringLiteral("shot.pdf"), QStringLiteral("notes.txt")}) {
        const QString file = path(name);
        const QByteArray before("not changed by a failed save");
        ASSERT_TRUE(fixtures::writeBytes(file, before));
        AnnotationDocument document(file, picture());
        document.append(redBar());
        const WriteStatus status = document.save();
        ASSERT_FALSE(status.ok()) << name.toStdString();
        ASSERT_TRUE(status.shotError().has_value());
        EXPECT_EQ(*status.shotError(), ShotError::encoding);
        EXPECT_EQ(status.description(), QStringLiteral("Could not create the export"));
        EXPECT_EQ(fixtures::readBytes(file), before);
        EXPECT_EQ(document.strokes().size(), 1); // kept for another try
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 3); // no file written beside them
}

TEST_F(AnnotationSave, VanishedFolderIsAFileSystemFailure) {
    const QString folder = path("gone");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    opened.value().append(redBar());
    const WriteStatus status = opened.value().save();
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.shotError().has_value());
    ASSERT_NE(status.fileFailure(), nullptr);
    EXPECT_FALSE(status.description().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(opened.value().strokes().size(), 1);
}

TEST_F(AnnotationSave, ReadOnlyFileGivesAnErrorAndStaysAsItWas) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop root from writing";
    const QString file = path("shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    const QByteArray before = fixtures::readBytes(file);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    opened.value().append(redBar());
    const WriteStatus status = opened.value().save();
    ASSERT_FALSE(status.ok());
    ASSERT_NE(status.fileFailure(), nullptr);
    EXPECT_FALSE(status.description().isEmpty());
    EXPECT_EQ(fixtures::readBytes(file), before);
}

TEST_F(AnnotationSave, ReadOnlyFolderGivesAnErrorAndLeavesTheFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: folder permissions do not stop root from writing";
    const QString folder = path("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    const QByteArray before = fixtures::readBytes(file);
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
    ASSERT_TRUE(opened.ok());
    opened.value().append(redBar());
    const WriteStatus status = opened.value().save();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_FALSE(status.ok());
    ASSERT_NE(status.fileFailure(), nullptr);
    EXPECT_EQ(fixtures::readBytes(file), before);
}

TEST_F(AnnotationSave, OpeningABadFileIsUnreadable) {
    const QString text = path("text.png");
    ASSERT_TRUE(fixtures::writeBytes(text, "hello"));
    for (const QString &file : {text, path("missing.png")}) {
        const ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error(), ShotError::unreadable);
    }
}

TEST_F(AnnotationSave, AsyncSaveReportsOnTheMainThreadWithTheStrokesOfThatMoment) {
    const QString file = path("shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    AnnotationDocument document(file, picture());
    document.append(redBar());
    AnnotationStroke words = redBar();
    words.tool = AnnotationTool::text;
    words.points = {{5, 75}};
    words.text = QStringLiteral("W");
    words.fontSize = 24;
    words.color = QColor(255, 255, 255);
    document.append(words); // text is laid out on the worker thread too
    QObject context;
    std::optional<WriteStatus> result;
    QThread *calledOn = nullptr;
    document.saveAsync(&context, [&](WriteStatus status) {
        calledOn = QThread::currentThread();
        result = std::move(status);
    });
    document.undo(); // the save works on the strokes as they were when it started
    document.undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, asyncTimeoutMs));
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(calledOn, QThread::currentThread());
    const QImage saved = decode(file);
    EXPECT_EQ(saved.pixelColor(60, 40), QColor(255, 0, 0));
    int whiteInk = 0;
    for (int y = 50; y < 76; ++y)
        for (int x = 5; x < 40; ++x)
            whiteInk += saved.pixelColor(x, y) == QColor(255, 255, 255);
    EXPECT_GT(whiteInk, 20);
}

TEST_F(AnnotationSave, AsyncSaveErrorComesBackAsAValue) {
    AnnotationDocument document(path("shot.gif"), picture());
    document.append(redBar());
    QObject context;
    std::optional<WriteStatus> result;
    document.saveAsync(&context, [&](WriteStatus status) { result = std::move(status); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, asyncTimeoutMs));
    ASSERT_TRUE(result->shotError().has_value());
    EXPECT_EQ(*result->shotError(), ShotError::encoding);
}

TEST_F(AnnotationSave, AsyncSaveDoesNotCallBackOnceItsContextIsGone) {
    const QString file = path("shot.png");
    ASSERT_TRUE(fixtures::writeImage(file, picture(), "png"));
    AnnotationDocument document(file, picture());
    document.append(redBar());
    bool called = false;
    {
        QObject context;
        document.saveAsync(&context, [&](WriteStatus) { called = true; });
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(called);
    EXPECT_EQ(decode(file).pixelColor(60, 40), QColor(255, 0, 0)); // the work itself still finished
}

namespace {
TEST_F(AnnotationSave, HeicHeifAndAvifAreWrittenBackInTheirOwnType) {
    const struct {
        const char *name;
        const char *format;
        QByteArray brand;
    } cases[] = {{"shot.heic", "heic", "heic"}, {"shot.heif", "heif", "heic"}, {"shot.avif", "avif", "avif"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        const ShotResult<QByteArray> original = ImageEncoding::encode(picture(), c.format, -1);
        ASSERT_TRUE(original.ok());
        ASSERT_TRUE(fixtures::writeBytes(file, original.value()));
        ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
        ASSERT_TRUE(opened.ok());
        opened.value().append(redBar());
        const WriteStatus saved = opened.value().save();
        ASSERT_TRUE(saved.ok()) << saved.description().toStdString();

        const QByteArray bytes = fixtures::readBytes(file);
        EXPECT_EQ(bytes.mid(4, 4), "ftyp");
        EXPECT_EQ(bytes.mid(8, 4), c.brand) << "the file keeps its type";
        const ShotResult<QImage> back = ShotExport::loadImage(file);
        ASSERT_TRUE(back.ok());
        ASSERT_EQ(back.value().size(), QSize(120, 80));
        EXPECT_LE(maxChannelDifference(back.value().pixelColor(60, 40), QColor(255, 0, 0)), 40);
        EXPECT_LE(maxChannelDifference(back.value().pixelColor(20, 10), QColor(0, 160, 0)), 40);
        EXPECT_LE(maxChannelDifference(back.value().pixelColor(100, 70), QColor(0, 0, 200)), 40);
    }
}

// A HEIF file as a camera or another program writes it, made with libheif itself: the picture at a bit
// depth (16-bit words for more than 8), opaque or with alpha (alpha half transparent in the top rows).
QByteArray heifFile(heif_compression_format compression, int bitDepth, bool alpha) {
    heif_init(nullptr);
    const QImage source = picture();
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), compression, &rawEncoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    const bool deep = bitDepth > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image *rawImage = nullptr;
    if (heif_image_create(source.width(), source.height(), heif_colorspace_RGB, chroma, &rawImage).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image *)> image(rawImage, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, source.width(), source.height(), bitDepth);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int maximum = (1 << bitDepth) - 1;
    for (int y = 0; y < source.height(); ++y) {
        uint8_t *row = plane + qsizetype(y) * stride;
        for (int x = 0; x < source.width(); ++x) {
            const QColor c = source.pixelColor(x, y);
            QList<int> channels{c.red(), c.green(), c.blue()};
            if (alpha)
                channels << (y < 10 ? 128 : 255);
            for (const int value : channels) {
                const int scaled = value * maximum / 255;
                if (deep) {
                    *row++ = uint8_t(scaled & 0xFF);
                    *row++ = uint8_t(scaled >> 8);
                } else {
                    *row++ = uint8_t(scaled);
                }
            }
        }
    }
    heif_image_handle *handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &handle).code !=
        heif_error_Ok)
        return {};
    heif_image_handle_release(handle);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context *, const void *data, size_t size, void *target) {
        static_cast<QByteArray *>(target)->append(static_cast<const char *>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

// The bit depth and alpha channel of a HEIF file's primary image, read by libheif.
std::pair<int, bool> heifDepthAndAlpha(const QByteArray &bytes) {
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()),
                                                   nullptr)
            .code != heif_error_Ok)
        return {0, false};
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return {0, false};
    const std::pair<int, bool> result{heif_image_handle_get_luma_bits_per_pixel(handle),
                                      heif_image_handle_has_alpha_channel(handle) != 0};
    heif_image_handle_release(handle);
    return result;
}

// Markup writes a HEIC, HEIF or AVIF back as it was made: 10-bit stays 10-bit, an opaque picture gets no
// alpha channel and one with alpha keeps it; the strokes and the picture are in the pixels. (The AV1 encoder
// here cannot take deeper input, so no 10-bit AVIF can be made or kept.)
TEST_F(AnnotationSave, HeifKeepsItsBitDepthAndAlphaChannel) {
    const struct {
        const char *name;
        heif_compression_format compression;
        int bitDepth;
        bool alpha;
    } cases[] = {
        {"ten-bit.heic", heif_compression_HEVC, 10, false},
        {"ten-bit-alpha.heic", heif_compression_HEVC, 10, true},
        {"eight-bit.heic", heif_compression_HEVC, 8, false},
        {"eight-bit-alpha.heif", heif_compression_HEVC, 8, true},
        {"eight-bit.avif", heif_compression_AV1, 8, false},
        {"eight-bit-alpha.avif", heif_compression_AV1, 8, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = heifFile(c.compression, c.bitDepth, c.alpha);
        ASSERT_FALSE(original.isEmpty()) << "libheif writes the fixture";
        ASSERT_EQ(heifDepthAndAlpha(original), std::make_pair(c.bitDepth, c.alpha));
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(fixtures::writeBytes(file, original));
        ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
        ASSERT_TRUE(opened.ok());
        opened.value().append(redBar());
        const WriteStatus saved = opened.value().save();
        ASSERT_TRUE(saved.ok()) << saved.description().toStdString();

        const QByteArray written = fixtures::readBytes(file);
        ASSERT_NE(written, original);
        EXPECT_EQ(heifDepthAndAlpha(written), std::make_pair(c.bitDepth, c.alpha));
        const ShotResult<QImage> back = ShotExport::loadImage(file);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().hasAlphaChannel(), c.alpha);
        EXPECT_LE(maxChannelDifference(back.value().pixelColor(60, 40), QColor(255, 0, 0)), 40);
        EXPECT_LE(maxChannelDifference(back.value().pixelColor(20, 70), QColor(0, 160, 0)), 40);
        EXPECT_LE(maxChannelDifference(back.value().pixelColor(100, 70), QColor(0, 0, 200)), 40);
        if (c.alpha)
            EXPECT_NEAR(back.value().pixelColor(100, 3).alpha(), 128, 24) << "the translucent rows stay so";
    }
}

TEST_F(AnnotationSave, JpegKeepsTheQualityItWasWrittenWith) {
    for (const int quality : {60, 92, 100}) {
        SCOPED_TRACE(quality);
        const QString file = path(QStringLiteral("q%1.jpg").arg(quality));
        ASSERT_TRUE(fixtures::writeImage(file, picture(), "jpeg", quality));
        ShotResult<AnnotationDocument> opened = AnnotationDocument::open(file);
        ASSERT_TRUE(opened.ok());
        opened.value().append(redBar());
        ASSERT_TRUE(opened.value().save().ok());
        EXPECT_EQ(ImageEncoding::jpegQuality(fixtures::readBytes(file)), quality);
    }
}

TEST(JpegQuality, IsReadFromTheLuminanceTable) {
    QTemporaryDir dir;
    for (const int quality : {10, 30, 50, 75, 85, 92, 95, 100}) {
        const QString file = dir.filePath(QStringLiteral("q.jpg"));
        ASSERT_TRUE(fixtures::writeImage(file, picture(), "jpeg", quality));
        EXPECT_EQ(ImageEncoding::jpegQuality(fixtures::readBytes(file)), quality);
    }
    const QString png = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(fixtures::writeImage(png, picture(), "png"));
    EXPECT_EQ(ImageEncoding::jpegQuality(fixtures::readBytes(png)), std::nullopt);
    EXPECT_EQ(ImageEncoding::jpegQuality(QByteArray("\xFF\xD8\xFF\xDB\x00", 5)), std::nullopt) << "cut short";
}
} // namespace
