// The intake's work on screenshots (1080p, 1440p, 5K; PNG and JPEG) against vipsthumbnail and ImageMagick's
// convert -thumbnail decoding the same files in the same run: per-image time ratios and peak memory, each
// measured in a child process of its own. Then the main thread's longest stall while 20 5K clipboard images
// arrive (decoding, hashing and PNG work must stay off it).
#include "BenchSupport.h"
#include "ImagePreparation.h"
#include "ScreenshotIntake.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using bench::Measure;
using bench::runChild;

Measure best(const QStringList &command) {
    Measure result;
    for (int round = 0; round < 3; ++round) {
        const Measure m = runChild(command);
        if (m.ms < 0)
            return m;
        if (result.ms < 0 || m.ms < result.ms)
            result = m;
    }
    return result;
}

QImage screenshotLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(230, 200, 160));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(height / 60);
    painter.setFont(font);
    for (int y = 0; y < height; y += height / 40)
        painter.drawText(
            20, y, QStringLiteral("Window text line %1: the quick brown fox jumps over the lazy dog").arg(y));
    for (int i = 0; i < 200; ++i)
        painter.fillRect((i * 7919) % width, (i * 104729) % height, width / 20, height / 30,
                         QColor::fromHsv((i * 37) % 360, 160, 220));
    return image;
}

// Child mode: the intake's decoding and hashing of one file, as it runs on the intake thread.
int prepareOne(const QString &path) {
    const auto result = ImagePreparation::prepare(
        ClipboardImageReceiver::Payload::fromFile(QUrl::fromLocalFile(path)), false);
    return result ? 0 : 1;
}

double longestMainThreadStall(const QString &pngPath) {
    QFile file(pngPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray png = file.readAll();
    QTemporaryDir inbox;
    int done = 0;
    ScreenshotIntake intake(
        QUrl::fromLocalFile(inbox.path()), [&](const QUrl &, const ReceivedPixels &) { ++done; },
        [&](const QString &) { ++done; });
    intake.onDuplicate = [&] { ++done; };
    QList<ClipboardImageReceiver::Payload> payloads;
    for (int i = 0; i < 20; ++i) {
        QImage image = QImage::fromData(png);
        image.setPixel(i, 0, qRgb(i, i, i)); // 20 different pictures, so none is a duplicate
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        payloads << ClipboardImageReceiver::Payload::fromData(bytes);
    }
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    intake.receiveClipboard(payloads, [] { return true; });
    last = clock.nsecsElapsed();
    while (done < 20)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("20 5K clipboard images received in %.0f ms; ", clock.nsecsElapsed() / 1e6);
    return longest / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && QByteArray(argv[1]) == "--prepare") {
        QCoreApplication app(argc, argv);
        return prepareOne(QString::fromLocal8Bit(argv[2]));
    }
    QGuiApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    QTemporaryDir dir;

    std::printf("%-14s %10s %10s %10s %9s %9s | peak KB: %8s %8s %8s\n", "image", "intake ms", "vips ms",
                "convert ms", "x vips", "x convert", "intake", "vips", "convert");
    QString fiveK;
    const struct {
        const char *name;
        int width, height;
    } sizes[] = {{"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"5K", 5120, 2880}};
    for (const auto &size : sizes) {
        const QImage image = screenshotLike(size.width, size.height);
        for (const char *format : {"png", "jpg"}) {
            const QString path =
                dir.path() + QStringLiteral("/%1.%2").arg(QLatin1String(size.name), QLatin1String(format));
            image.save(path, format, QByteArray(format) == "jpg" ? 90 : -1);
            if (QByteArray(size.name) == "5K" && QByteArray(format) == "png")
                fiveK = path;
            const Measure intake = best({self, QStringLiteral("--prepare"), path});
            const QString out = dir.path() + QStringLiteral("/thumb.png");
            const Measure v = vips.isEmpty() ? Measure{}
                                             : best({vips, path, QStringLiteral("-s"), QStringLiteral("480"),
                                                     QStringLiteral("-o"), out});
            const Measure c =
                convert.isEmpty()
                    ? Measure{}
                    : best({convert, path, QStringLiteral("-thumbnail"), QStringLiteral("480x480"), out});
            auto ratio = [&](const Measure &m) { return m.ms > 0 ? intake.ms / m.ms : 0.0; };
            std::printf(
                "%-14s %10.0f %10.0f %10.0f %9.2f %9.2f | %17ld %8ld %8ld\n",
                qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(size.name), QLatin1String(format))),
                intake.ms, v.ms, c.ms, ratio(v), ratio(c), intake.peakKb, v.peakKb, c.peakKb);
        }
    }
    if (vips.isEmpty())
        std::printf("vipsthumbnail not found (package libvips-tools): no vips column\n");
    std::printf(
        "(intake: decode with orientation, sRGB RGBA normalisation and SHA-256, one child process per run,\n"
        " best of 3; the tools decode and write a 480-pixel thumbnail; times include process start)\n");
    const double stall = longestMainThreadStall(fiveK);
    std::printf("longest main-thread stall %.1f ms\n", stall);
    return 0;
}
