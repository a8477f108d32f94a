// Time from a file's final write to the folder watcher's report, for one file and for 1,000 files written at
// once, against the settle time the watcher needs by design (two looks one scan delay apart after the folder
// event). Prints the overhead beyond that.
#include "ScreenshotWatcher.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray png(int i) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Run {
    double medianMs = 0;
    double maxMs = 0;
    double totalMs = 0;
};

Run measure(int files) {
    QTemporaryDir dir;
    QHash<QString, qint64> written; // path -> ns at the end of its final write
    QList<double> latencies;
    QElapsedTimer clock;
    clock.start();
    ScreenshotWatcher watcher(
        QUrl::fromLocalFile(dir.path()), true, {},
        [&](const QUrl &url) {
            const auto it = written.constFind(url.toLocalFile());
            if (it != written.cend())
                latencies << (clock.nsecsElapsed() - it.value()) / 1e6;
        },
        [] {});
    bool ready = false;
    watcher.onAvailability = [&](bool available) { ready = ready || available; };
    watcher.start();
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    QList<QByteArray> data;
    for (int i = 0; i < files; ++i)
        data << png(i);
    const qint64 start = clock.nsecsElapsed();
    for (int i = 0; i < files; ++i) {
        const QString path = dir.path() + QStringLiteral("/shot-%1.png").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data[i]);
        file.close();
        written.insert(path, clock.nsecsElapsed());
    }
    QTimer deadline;
    deadline.start(60000);
    while (latencies.size() < files && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    watcher.stop();

    Run run;
    if (latencies.size() < files) {
        std::fprintf(stderr, "only %lld of %d files reported\n", qlonglong(latencies.size()), files);
        return run;
    }
    std::sort(latencies.begin(), latencies.end());
    run.medianMs = latencies[latencies.size() / 2];
    run.maxMs = latencies.last();
    run.totalMs = (clock.nsecsElapsed() - start) / 1e6;
    return run;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double settleMs = 2 * ScreenshotWatcher::scanDelay * 1000;
    std::printf("settle time by design: %.0f ms (two looks %.0f ms apart after the folder event)\n", settleMs,
                ScreenshotWatcher::scanDelay * 1000);
    for (const int files : {1, 1000}) {
        Run best{1e18, 1e18, 1e18};
        for (int round = 0; round < 3; ++round) {
            const Run run = measure(files);
            if (run.maxMs > 0 && run.maxMs < best.maxMs)
                best = run;
        }
        std::printf("%5d file(s): final write -> report median %.0f ms, slowest %.0f ms; overhead beyond "
                    "settle: median %+.0f ms, slowest %+.0f ms (%.2fx settle)\n",
                    files, best.medianMs, best.maxMs, best.medianMs - settleMs, best.maxMs - settleMs,
                    best.maxMs / settleMs);
    }
    return 0;
}
