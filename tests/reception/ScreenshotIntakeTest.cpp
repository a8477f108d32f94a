#include "ScreenshotIntake.h"
#include "FileSizeLimit.h"
#include "ImageFile.h"
#include "ImageFixtures.h"
#include "ImagePreparation.h"
#include "ManualTime.h"
#include "ReceptionFixture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>

#include <sys/stat.h>
#include <zlib.h>

using Payload = ClipboardImageReceiver::Payload;

namespace {

constexpr int waitMs = 90000; // generous: a 40-Mpx decode on a loaded CI machine

// A PNG whose header says width x height and whose pixel data is missing: enough for a header check.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    auto be32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    auto chunk = [&](const QByteArray &type, const QByteArray &data) {
        const QByteArray body = type + data;
        const auto crc =
            quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        return be32(quint32(data.size())) + body + be32(crc);
    };
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", {});
}

class IntakeTest : public ::testing::Test {
protected:
    IntakeTest() {
        intake.onDuplicate = [this](const QUrl &file, bool clipboard) {
            ++duplicates;
            duplicateFiles << (clipboard ? QStringLiteral("clipboard") : file.fileName());
        };
    }

    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = tree.make(QStringLiteral("watched")) + u'/' + name;
        writeBytes(path, bytes);
        return path;
    }
    bool settled() {
        return QTest::qWaitFor([&] { return intake.queued() == 0; }, waitMs) && intake.queuedBytes() == 0 &&
               intake.pendingPngBytes() == 0;
    }

    FolderTree tree;
    ManualTime time{QDateTime::currentDateTimeUtc()};
    QString inbox = tree.make(QStringLiteral("inbox"));
    QList<QUrl> images;
    QList<ReceivedPixels> pixels;
    QStringList errors;
    QList<std::pair<QUrl, bool>> receptions;
    int duplicates = 0;
    QStringList duplicateFiles; // the file of each, "clipboard" for a clipboard image
    ScreenshotIntake intake{QUrl::fromLocalFile(inbox),
                            [this](const QUrl &u, const ReceivedPixels &p) {
                                images << u;
                                pixels << p;
                            },
                            [this](const QString &e) { errors << e; }, time};
    bool accepting = true;
    ClipboardImageReceiver::Accepting check = [this] { return accepting; };
};

} // namespace

TEST_F(IntakeTest, WatchedFileIsDeliveredInPlace) {
    intake.onReceived = [this](const QUrl &u, bool clipboard) { receptions.append({u, clipboard}); };
    const QByteArray png = encodedImage(40, 30, Qt::red);
    const QString path = write(QStringLiteral("shot.png"), png);
    intake.receiveFile(QUrl::fromLocalFile(path));
    ASSERT_TRUE(settled());
    EXPECT_EQ(images, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(receptions, (QList<std::pair<QUrl, bool>>{{QUrl::fromLocalFile(path), false}}));
    EXPECT_TRUE(errors.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png) << "watched files are used as they are";
    EXPECT_TRUE(QDir(inbox).isEmpty());
}

TEST_F(IntakeTest, ThumbnailComesWithTheImage) {
    // A watched file brings its thumbnail and its decoded pixels (for the flight); a clipboard image brings
    // only its thumbnail. Small images are their own thumbnail.
    const QString wide = write(QStringLiteral("wide.png"), encodedImage(1200, 600, Qt::blue));
    const QString small = write(QStringLiteral("small.png"), encodedImage(40, 30, Qt::green));
    intake.receiveFile(QUrl::fromLocalFile(wide));
    intake.receiveFile(QUrl::fromLocalFile(small));
    intake.receiveClipboard({Payload::fromData(encodedImage(960, 1920, Qt::red))}, check);
    ASSERT_TRUE(settled());
    ASSERT_EQ(pixels.size(), 3);
    // Files and clipboard images are prepared on threads of their own, so they may end in either order.
    QHash<QString, ReceivedPixels> byFile;
    for (qsizetype i = 0; i < images.size(); ++i)
        byFile.insert(QFileInfo(images[i].toLocalFile()).absolutePath() == inbox ? QStringLiteral("clipboard")
                                                                                 : images[i].toLocalFile(),
                      pixels[i]);
    ASSERT_EQ(byFile.size(), 3);
    EXPECT_EQ(byFile[wide].thumb.size(), QSize(480, 240));
    EXPECT_EQ(byFile[wide].image.size(), QSize(1200, 600));
    EXPECT_EQ(QColor(byFile[wide].thumb.pixel(100, 100)), QColor(Qt::blue));
    EXPECT_EQ(byFile[small].thumb.size(), QSize(40, 30));
    EXPECT_EQ(byFile[QStringLiteral("clipboard")].thumb.size(), QSize(240, 480));
    EXPECT_TRUE(byFile[QStringLiteral("clipboard")].image.isNull())
        << "clipboard images do not keep their full pixels";
}

TEST_F(IntakeTest, ClipboardImageIsWrittenToTheInboxOnceAndItsWatcherReportIsSkipped) {
    intake.onReceived = [this](const QUrl &u, bool clipboard) { receptions.append({u, clipboard}); };
    const QByteArray jpeg = encodedImage(64, 48, Qt::blue, "JPEG");
    intake.receiveClipboard({Payload::fromData(jpeg)}, check);
    ASSERT_TRUE(settled());
    ASSERT_EQ(images.size(), 1);
    const QString path = images[0].toLocalFile();
    EXPECT_EQ(QFileInfo(path).absolutePath(), inbox);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Clipboard-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png$"))
            .match(QFileInfo(path).fileName())
            .hasMatch())
        << path.toStdString();
    EXPECT_EQ(receptions.value(0).second, true);
    const Result<QImage> stored = readImageFile(path);
    const Result<QImage> copied = readImageData(jpeg);
    ASSERT_TRUE(stored && copied);
    EXPECT_EQ(stored.value().convertToFormat(QImage::Format_RGBA8888),
              copied.value().convertToFormat(QImage::Format_RGBA8888));

    intake.receiveFile(images[0]); // the inbox watcher sees the written file
    const QString lookalike = inbox + QStringLiteral("/Clipboard-00000000-0000-0000-0000-000000000000.png");
    writeBytes(lookalike, encodedImage(9, 9, Qt::green));
    intake.receiveFile(QUrl::fromLocalFile(lookalike));
    ASSERT_TRUE(settled());
    EXPECT_EQ(images, (QList<QUrl>{QUrl::fromLocalFile(path), QUrl::fromLocalFile(lookalike)}));
}

// What the intake writes is private (0600), whatever the umask; and a clipboard file URL naming "localhost"
// is this computer's file, read like any other.
TEST_F(IntakeTest, ClipboardImagesAreWrittenPrivateAndLocalhostUrlsAreLocalFiles) {
    const mode_t savedMask = ::umask(022);
    intake.receiveClipboard({Payload::fromData(encodedImage(30, 20, Qt::magenta))}, check);
    const QString path = write(QStringLiteral("shared.png"), encodedImage(12, 34, Qt::yellow));
    intake.receiveClipboard({Payload::fromFile(QUrl(QStringLiteral("file://localhost") + path))}, check);
    ASSERT_TRUE(settled());
    ::umask(savedMask);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    ASSERT_EQ(images.size(), 2);
    for (const QUrl &image : images) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(image.toLocalFile()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << image.toLocalFile().toStdString();
    }
}

TEST_F(IntakeTest, SamePixelsWithinTheWindowAreDuplicates) {
    const QByteArray png = encodedImage(20, 20, Qt::darkYellow);
    const QString first = write(QStringLiteral("a.png"), png);
    const QString second = write(QStringLiteral("b.png"), png);
    const QString third = write(QStringLiteral("c.png"), png);
    intake.receiveFile(QUrl::fromLocalFile(first));
    ASSERT_TRUE(settled());
    time.advance(14.9);
    intake.receiveFile(QUrl::fromLocalFile(second));
    intake.receiveClipboard({Payload::fromData(png)}, check); // same pixels from the clipboard
    ASSERT_TRUE(settled());
    EXPECT_EQ(images.size(), 1);
    EXPECT_EQ(duplicates, 2);
    // Each duplicate says what it was, so a refused file can be told from a refused clipboard image. The two
    // are decoded side by side, so either may be refused first.
    QStringList refused = duplicateFiles;
    refused.sort();
    EXPECT_EQ(refused, (QStringList{"b.png", "clipboard"}));
    EXPECT_TRUE(QDir(inbox).isEmpty()) << "a duplicate clipboard image writes no file";
    EXPECT_TRUE(QFile::exists(second)) << "a duplicate watched file stays where it is";

    time.advance(0.1); // 15 s after the first arrival, duplicates in between notwithstanding
    intake.receiveFile(QUrl::fromLocalFile(third));
    ASSERT_TRUE(settled());
    EXPECT_EQ(images.size(), 2);

    QFile::remove(third); // the file of the entry has gone: the same pixels are taken again at once
    intake.receiveFile(QUrl::fromLocalFile(second));
    ASSERT_TRUE(settled());
    EXPECT_EQ(images.size(), 3);
    EXPECT_EQ(duplicates, 2);
}

TEST_F(IntakeTest, BadInputGetsAClearOutcomeAndLosesNothing) {
    const QByteArray png = encodedImage(50, 50, Qt::cyan);
    const QString folder = tree.make(QStringLiteral("watched"));
    const QString big = folder + QStringLiteral("/huge.png");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(ImagePreparation::maxFileBytes + 1)); // sparse
    }
    const QString fifo = folder + QStringLiteral("/fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = folder + QStringLiteral("/zero.png");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString sparse = folder + QStringLiteral("/sparse.jpg");
    writeBytes(sparse, encodedImage(64, 64, Qt::gray, "JPEG"));
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(qint64(1) << 30)); // 1 GiB behind a valid header, taking no disk space
    }
    const struct {
        const char *name;
        std::optional<QByteArray> data; // a clipboard payload, else the file below
        QString file;
        QUrl url;
    } table[] = {
        {"FIFO named .png (opening it must not wait for a writer)", std::nullopt, fifo},
        {"link to a device named .png", std::nullopt, device},
        {"1 GiB sparse JPEG with a valid header", std::nullopt, sparse},
        {"SVG named .png", std::nullopt, write(QStringLiteral("vector.png"), svgDocument())},
        {"SVG data", svgDocument()},
        {"JPEG header claiming 12000 x 12000", jpegClaiming(12000, 12000)},
        {"JPEG file claiming 40000 x 2", std::nullopt,
         write(QStringLiteral("lie.jpg"), jpegClaiming(40000, 2))},
        {"empty file", std::nullopt, write(QStringLiteral("empty.png"), {})},
        {"empty data", QByteArray()},
        {"truncated PNG file", std::nullopt, write(QStringLiteral("cut.png"), png.left(png.size() - 20))},
        {"truncated PNG data", png.left(png.size() / 2)},
        {"text named .png", std::nullopt, write(QStringLiteral("text.png"), "just words")},
        {"text data", QByteArray("just words")},
        {"40,001,000 pixels", pngHeaderOnly(17000, 2353)},
        {"8,001 x 5,000", std::nullopt, write(QStringLiteral("wide.png"), pngHeaderOnly(8001, 5000))},
        {"32,769 wide", pngHeaderOnly(32769, 1)},
        {"32,769 high file", std::nullopt, write(QStringLiteral("tall.png"), pngHeaderOnly(1, 32769))},
        {"file over 100 MiB", std::nullopt, big},
        {"deleted before decoding", std::nullopt, folder + QStringLiteral("/gone.png")},
        {"folder named .png", std::nullopt, tree.make(QStringLiteral("watched/dir.png"))},
        {"file URL of another host", std::nullopt, {}, QUrl(QStringLiteral("file://otherhost/tmp/a.png"))},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        images.clear();
        errors.clear();
        const bool clipboard = row.data || !row.url.isEmpty();
        if (row.data)
            intake.receiveClipboard({Payload::fromData(*row.data)}, check);
        else if (!row.url.isEmpty())
            intake.receiveClipboard({Payload::fromFile(row.url)}, check);
        else
            intake.receiveFile(QUrl::fromLocalFile(row.file));
        ASSERT_TRUE(settled());
        EXPECT_TRUE(images.isEmpty());
        EXPECT_EQ(errors, clipboard ? QStringList{ScreenshotIntake::clipboardFailedText()} : QStringList{})
            << "a watched file is dropped silently, a clipboard image gets one message";
    }
    EXPECT_TRUE(QDir(inbox).isEmpty());
}

TEST_F(IntakeTest, ImagesAtTheLimitsAreTaken) {
    const QString longest = write(QStringLiteral("long.png"), encodedImage(32768, 1, Qt::white));
    QImage full(8000, 5000, QImage::Format_RGB32);
    full.fill(Qt::darkGreen);
    const QString largest = tree.make(QStringLiteral("watched")) + QStringLiteral("/large.png");
    ASSERT_TRUE(full.save(largest, "PNG"));
    intake.receiveFile(QUrl::fromLocalFile(longest));
    intake.receiveFile(QUrl::fromLocalFile(largest));
    ASSERT_TRUE(settled());
    EXPECT_EQ(images.size(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(IntakeTest, AdmissionLimits) {
    QList<Payload> many;
    for (int i = 0; i < ScreenshotIntake::maxQueued + 1; ++i)
        many << Payload::fromData("x");
    intake.receiveClipboard(many, check);
    EXPECT_EQ(intake.queued(), ScreenshotIntake::maxQueued);
    EXPECT_EQ(errors, QStringList{ScreenshotIntake::busyText()});
    ASSERT_TRUE(settled());

    errors.clear();
    intake.receiveClipboard({Payload::fromData(QByteArray(ScreenshotIntake::maxQueuedBytes + 1, 'x'))},
                            check);
    EXPECT_EQ(errors, QStringList{ScreenshotIntake::busyText()});
    EXPECT_EQ(intake.queued(), 0);
    intake.receiveClipboard({Payload::fromData(QByteArray(ScreenshotIntake::maxQueuedBytes, 'x'))}, check);
    EXPECT_EQ(intake.queued(), 1) << "exactly 128 MiB is admitted when nothing else waits";
    ASSERT_TRUE(settled());
}

TEST_F(IntakeTest, ClipboardResultsOfAnEndedRunAreDropped) {
    accepting = false; // stopped before decoding finished
    intake.receiveClipboard({Payload::fromData(encodedImage(10, 10, Qt::red))}, check);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(images.isEmpty());
    EXPECT_TRUE(errors.isEmpty());

    int asked = 0; // still running when decoded, stopped while the file was written
    intake.receiveClipboard({Payload::fromData(encodedImage(10, 10, Qt::blue))},
                            [&] { return ++asked == 1; });
    ASSERT_TRUE(settled());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(images.isEmpty());
    EXPECT_TRUE(QDir(inbox).isEmpty()) << "the written file is deleted again";

    accepting = true; // and the same pixels are not a duplicate afterwards
    intake.receiveClipboard({Payload::fromData(encodedImage(10, 10, Qt::blue))}, check);
    ASSERT_TRUE(settled());
    EXPECT_EQ(images.size(), 1);
    EXPECT_EQ(duplicates, 0);
}

TEST_F(IntakeTest, FailedWriteUndoesTheBookkeeping) {
    ScreenshotIntake blocked(
        QUrl::fromLocalFile(tree.path(QStringLiteral("afile/inbox"))),
        [this](const QUrl &u, const ReceivedPixels &) { images << u; },
        [this](const QString &e) { errors << e; }, time);
    writeBytes(tree.path(QStringLiteral("afile")), "a file where the folder should be");
    const QByteArray png = encodedImage(12, 12, Qt::red);
    blocked.receiveClipboard({Payload::fromData(png)}, check);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, waitMs));
    EXPECT_EQ(errors, QStringList{ScreenshotIntake::saveFailedText()});
    EXPECT_EQ(blocked.queued(), 0);
    EXPECT_EQ(blocked.pendingPngBytes(), 0);
    blocked.receiveClipboard({Payload::fromData(png)}, check); // not a duplicate of a file never written
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 2; }, waitMs));
    EXPECT_EQ(errors.last(), ScreenshotIntake::saveFailedText());
}

// A full disk refuses a small clipboard image only when its last bytes leave the buffer: no empty PNG is left
// in the inbox and no card is hung; the same pixels are taken once there is room.
TEST_F(IntakeTest, AClipboardImageTheDiskRefusesIsNeverHung) {
    const QByteArray png = encodedImage(16, 9, Qt::cyan);
    {
        const FileSizeLimit full(0);
        intake.receiveClipboard({Payload::fromData(png)}, check);
        ASSERT_TRUE(settled());
    }
    EXPECT_TRUE(images.isEmpty());
    EXPECT_EQ(errors, QStringList{ScreenshotIntake::saveFailedText()});
    EXPECT_TRUE(QDir(inbox).entryList(QDir::Files | QDir::Hidden).isEmpty());

    intake.receiveClipboard({Payload::fromData(png)}, check);
    ASSERT_TRUE(settled());
    ASSERT_EQ(images.size(), 1);
    EXPECT_GT(QFileInfo(images.first().toLocalFile()).size(), 0);
}

// A large clipboard image takes its time on its own thread: a screenshot file that arrives meanwhile is
// delivered while the clipboard image is still held at a gate, and the clipboard image follows once let go.
TEST_F(IntakeTest, FilesDoNotWaitBehindAClipboardImage) {
    QSemaphore entered;
    QSemaphore gate;
    intake.preparer = [&](const Payload &payload, bool encode, int thumbnailPixels, int imagePixels) {
        if (encode) {
            entered.release();
            gate.acquire(); // a slow encode of a large image
        }
        return ImagePreparation::prepare(payload, encode, thumbnailPixels, imagePixels);
    };
    intake.onReceived = [this](const QUrl &u, bool clipboard) { receptions.append({u, clipboard}); };
    intake.receiveClipboard({Payload::fromData(encodedImage(300, 200, Qt::red))}, check);
    ASSERT_TRUE(entered.tryAcquire(1, waitMs));
    const QString path = write(QStringLiteral("shot.png"), encodedImage(40, 30, Qt::blue));
    intake.receiveFile(QUrl::fromLocalFile(path));
    const bool fileFirst = QTest::qWaitFor([&] { return !images.isEmpty(); }, waitMs);
    gate.release();
    ASSERT_TRUE(fileFirst) << "the watched file waited behind the clipboard image";
    EXPECT_EQ(images, QList<QUrl>{QUrl::fromLocalFile(path)});
    ASSERT_TRUE(settled());
    ASSERT_EQ(receptions.size(), 2);
    EXPECT_EQ(receptions[0], std::make_pair(QUrl::fromLocalFile(path), false));
    EXPECT_TRUE(receptions[1].second);
    EXPECT_TRUE(errors.isEmpty());
}

// Clipboard PNG data that decodes completely to plain sRGB pixels is stored byte for byte; other data is
// stored as a PNG of the pixels that were hashed, so the file always reads back as what was compared.
TEST_F(IntakeTest, ClipboardPngIsStoredAsItCameOtherDataAsThePixelsHashed) {
    QImage translucent(64, 40, QImage::Format_ARGB32);
    translucent.fill(QColor(200, 30, 60, 90));
    QImage wideGamut(64, 40, QImage::Format_RGB32);
    wideGamut.fill(QColor(10, 200, 40));
    wideGamut.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage translucentWide = translucent;
    translucentWide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage deep(64, 40, QImage::Format_RGBA64);
    deep.fill(QColor(20, 40, 250));
    const auto encode = [](const QImage &image, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format));
        return bytes;
    };
    const struct {
        const char *name;
        QByteArray data;
        bool asItCame;
    } cases[] = {
        {"opaque PNG", encodedImage(64, 40, Qt::darkCyan), true},
        {"translucent PNG", encode(translucent, "PNG"), true},
        {"PNG in Display P3", encode(wideGamut, "PNG"), false},
        {"translucent PNG in Display P3", encode(translucentWide, "PNG"), false},
        {"16-bit PNG", encode(deep, "PNG"), false},
        {"JPEG", encodedImage(64, 40, Qt::darkMagenta, "JPEG"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        images.clear();
        intake.receiveClipboard({Payload::fromData(c.data)}, check);
        ASSERT_TRUE(settled());
        ASSERT_EQ(images.size(), 1);
        QFile file(images[0].toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        EXPECT_EQ(stored == c.data, c.asItCame);
        // Read back as the intake reads a file (the colour of a PNG in another colour space converted on the
        // way, as it was when it was hashed).
        const auto copied = ImagePreparation::prepare(Payload::fromData(c.data), false);
        const auto written = ImagePreparation::prepare(Payload::fromData(stored), false);
        ASSERT_TRUE(copied && written);
        EXPECT_EQ(written.value().hash, copied.value().hash)
            << "the stored file holds the pixels that were hashed";
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST(IntakeTextTest, MessagesInThreeLanguages) {
    LanguageScope spanish(QStringLiteral("es-ES"));
    EXPECT_EQ(ScreenshotIntake::busyText(),
              QStringLiteral("Recepción ocupada; copia de nuevo en un momento"));
    EXPECT_EQ(ScreenshotIntake::clipboardFailedText(), QStringLiteral("No se pudo recibir esta imagen"));
    EXPECT_EQ(ScreenshotIntake::saveFailedText(), QStringLiteral("No se pudo guardar la imagen"));
    LanguageScope chinese(QStringLiteral("zh-Hans"));
    EXPECT_EQ(ScreenshotIntake::busyText(), QStringLiteral("图片接收繁忙，请稍后重新复制"));
    EXPECT_EQ(ScreenshotIntake::clipboardFailedText(),
              QStringLiteral("无法接收这张剪贴板图片，格式不支持或图片过大"));
    EXPECT_EQ(ScreenshotIntake::saveFailedText(), QStringLiteral("无法保存接收的图片"));
}

TEST(PixelHashTest, HashesSizeAndPixels) {
    // SHA-256 of "abc" with an empty image: the prefix alone.
    EXPECT_EQ(ImagePreparation::sha256("abc", QImage()),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QImage red(2, 1, QImage::Format_RGBA8888_Premultiplied);
    red.fill(QColor(255, 0, 0));
    // "2x1:" followed by FF 00 00 FF FF 00 00 FF.
    const QByteArray bytes = QByteArray("2x1:") + QByteArray::fromHex("ff0000ffff0000ff");
    EXPECT_EQ(ImagePreparation::sha256("2x1:", red),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    const auto a = ImagePreparation::prepare(Payload::fromData(encodedImage(6, 4, Qt::red)), false);
    const auto b = ImagePreparation::prepare(Payload::fromData(encodedImage(4, 6, Qt::red)), false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.value().hash, b.value().hash);
    EXPECT_TRUE(a.value().png.isEmpty());
}

TEST(PixelHashTest, AnImageThatIsNotKeptAsItCameIsStoredCompressed) {
    // A clipboard image that is not PNG is encoded for the inbox; stored rows would make a 5K image a
    // 59 MB file.
    const QByteArray bmp = encodedImage(800, 600, Qt::darkCyan, "BMP");
    const auto prepared = ImagePreparation::prepare(Payload::fromData(bmp), true);
    ASSERT_TRUE(prepared);
    const QByteArray &png = prepared.value().png;
    EXPECT_LT(png.size(), 800 * 600 * 4 / 20) << png.size();
    const QImage back = QImage::fromData(png, "PNG");
    ASSERT_EQ(back.size(), QSize(800, 600));
    EXPECT_EQ(back.pixelColor(400, 599), QColor(Qt::darkCyan));
}

TEST(PixelHashTest, RowWiseHashEqualsTheNormalisedImage) {
    // Random pixels with every alpha, in each format a decoder hands out: the row-wise hash must give the
    // digits of the whole normalised image, or a file and the same pixels from the clipboard would differ.
    QImage source(37, 11, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            source.setPixel(x, y, seed);
        }
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
          QImage::Format_RGBA8888, QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGB888,
          QImage::Format_Grayscale8, QImage::Format_RGBA64}) {
        const QImage image = source.convertToFormat(format);
        EXPECT_EQ(ImagePreparation::pixelHash(image),
                  ImagePreparation::sha256("37x11:", ImagePreparation::normalized(image)))
            << "format " << int(format);
    }
    QImage wide(source);
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(ImagePreparation::pixelHash(wide),
              ImagePreparation::sha256("37x11:", ImagePreparation::normalized(wide)));
}
