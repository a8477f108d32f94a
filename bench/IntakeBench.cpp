// The intake's work on one arriving screenshot (1080p, 1440p, 5K; PNG and JPEG) against vipsthumbnail and
// ImageMagick's convert -thumbnail on the same files, doing the same work: decode, a 480-pixel thumbnail
// written as a PNG file (the intake also hashes the pixels and keeps the reduced image for the capture
// flight, as it does for every watched file). Each run is a child process of its own; in every round the
// three run in turn, the order alternating between rounds; the figures are the medians of the rounds' ratios
// and of the peak memory. Then the main thread's longest stall while 20 5K clipboard images arrive (decoding,
// hashing and PNG work must stay off it).
//   bench_intake [rounds, default 5]
#include "BenchSupport.h"
#include "ImagePreparation.h"
#include "Line.h"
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

// Child mode: the intake's work on one watched file, as it runs on the intake thread, and its thumbnail
// written where the tools write theirs.
int prepareOne(const QString &path, const QString &thumbnailPath) {
    const auto result =
        ImagePreparation::prepare(ClipboardImageReceiver::Payload::fromFile(QUrl::fromLocalFile(path)), false,
                                  Line::thumbnailPixels, ReceivedPixels::imagePixels);
    return result && result.value().thumb.save(thumbnailPath, "PNG") ? 0 : 1;
}

double longestMainThreadStall(const QString &pngPath) {
    QFile file(pngPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray png = file.readAll();
    QTemporaryDir inbox;
    int done = 0;
    QEventLoop loop;
    const auto finished = [&] {
        if (++done == 20)
            loop.quit();
    };
    ScreenshotIntake intake(
        QUrl::fromLocalFile(inbox.path()), [&](const QUrl &, const ReceivedPixels &) { finished(); },
        [&](const QString &) { finished(); });
    intake.onDuplicate = [&](const QUrl &, bool) { finished(); };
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
    QTimer::singleShot(300000, &loop, &QEventLoop::quit); // a limit, never the outcome
    loop.exec();
    std::printf("20 5K clipboard images received in %.0f ms; ", clock.nsecsElapsed() / 1e6);
    return longest / 1e6;
}

struct Compared {
    double intakeMs = -1, vipsMs = -1, convertMs = -1; // medians
    double vipsRatio = -1, convertRatio = -1;          // medians of the rounds' ratios
    long intakeKb = 0, vipsKb = 0, convertKb = 0;      // median peaks
};

long medianKb(const std::vector<double> &values) {
    return long(bench::median(values));
}

// The three on one file, `rounds` times, the order alternating; a missing tool leaves its figures at -1.
Compared compare(const QStringList &intake, const QStringList &vips, const QStringList &convert, int rounds) {
    std::vector<double> iMs, vMs, cMs, vRatio, cRatio, iKb, vKb, cKb;
    for (int round = 0; round < rounds; ++round) {
        QList<const QStringList *> order{&intake, &vips, &convert};
        if (round % 2)
            std::reverse(order.begin(), order.end());
        Measure m[3];
        for (const QStringList *command : order) {
            if (command->isEmpty())
                continue;
            const int which = command == &intake ? 0 : command == &vips ? 1 : 2;
            m[which] = runChild(*command);
        }
        if (m[0].ms < 0)
            return {};
        iMs.push_back(m[0].ms);
        iKb.push_back(m[0].peakKb);
        if (m[1].ms > 0) {
            vMs.push_back(m[1].ms);
            vKb.push_back(m[1].peakKb);
            vRatio.push_back(m[0].ms / m[1].ms);
        }
        if (m[2].ms > 0) {
            cMs.push_back(m[2].ms);
            cKb.push_back(m[2].peakKb);
            cRatio.push_back(m[0].ms / m[2].ms);
        }
    }
    return {bench::median(iMs),    bench::median(vMs), bench::median(cMs), bench::median(vRatio),
            bench::median(cRatio), medianKb(iKb),      medianKb(vKb),      medianKb(cKb)};
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && QByteArray(argv[1]) == "--prepare") {
        QCoreApplication app(argc, argv);
        return prepareOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QString self = QCoreApplication::applicationFilePath();
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    QTemporaryDir dir;
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));

    std::printf("%-10s %10s %10s %10s %9s %9s | peak KB: %8s %8s %8s\n", "image", "intake ms", "vips ms",
                "convert ms", "x vips", "x convert", "intake", "vips", "convert");
    QString fiveK;
    double fiveKPngVips = -1, fiveKPngConvert = -1;
    const struct {
        const char *name;
        int width, height;
    } sizes[] = {{"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"5K", 5120, 2880}};
    for (const auto &size : sizes) {
        const QImage image = bench::screenshotLike(size.width, size.height);
        for (const char *format : {"png", "jpg"}) {
            const QString path =
                dir.path() + QStringLiteral("/%1.%2").arg(QLatin1String(size.name), QLatin1String(format));
            image.save(path, format, QByteArray(format) == "jpg" ? 90 : -1);
            const bool fiveKPng = QByteArray(size.name) == "5K" && QByteArray(format) == "png";
            if (fiveKPng)
                fiveK = path;
            // Each writes a 480-pixel thumbnail as a PNG file of its own.
            const QStringList intakeCommand{self, QStringLiteral("--prepare"), path,
                                            dir.filePath(QStringLiteral("intake-thumb.png"))};
            const QStringList vipsCommand = vips.isEmpty()
                                                ? QStringList()
                                                : QStringList{vips,
                                                              path,
                                                              QStringLiteral("-s"),
                                                              QStringLiteral("480"),
                                                              QStringLiteral("-o"),
                                                              dir.filePath(QStringLiteral("vips-thumb.png"))};
            const QStringList convertCommand =
                convert.isEmpty()
                    ? QStringList()
                    : QStringList{convert, path, QStringLiteral("-thumbnail"), QStringLiteral("480x480"),
                                  dir.filePath(QStringLiteral("convert-thumb.png"))};
            const Compared c = compare(intakeCommand, vipsCommand, convertCommand, rounds);
            if (c.intakeMs < 0) {
                std::fprintf(stderr, "the intake failed on %s\n", qPrintable(path));
                return 1;
            }
            if (fiveKPng) {
                fiveKPngVips = c.vipsRatio;
                fiveKPngConvert = c.convertRatio;
            }
            std::printf(
                "%-10s %10.0f %10.0f %10.0f %9.2f %9.2f | %17ld %8ld %8ld\n",
                qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(size.name), QLatin1String(format))),
                c.intakeMs, c.vipsMs, c.convertMs, c.vipsRatio, c.convertRatio, c.intakeKb, c.vipsKb,
                c.convertKb);
        }
    }
    if (vips.isEmpty())
        std::printf("vipsthumbnail not found (package libvips-tools): no vips column\n");
    std::printf("(one child process per run, times include process start; medians of %d alternating rounds;\n"
                " the intake also hashes the pixels and keeps the flight's reduced image)\n",
                rounds);
    const double stall = longestMainThreadStall(fiveK);
    std::printf("longest main-thread stall %.1f ms\n", stall);
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    if (fiveKPngVips > 0)
        bench::result("intake-5k-png-vs-vipsthumbnail", fiveKPngVips, "x", "<=", 1.0);
    if (fiveKPngConvert > 0)
        bench::result("intake-5k-png-vs-convert", fiveKPngConvert, "x", "<=", 1.0);
    bench::result("intake-burst-longest-main-thread-stall", stall, "ms", "<=", 16);
    return 0;
}
