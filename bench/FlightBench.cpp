// The capture flight, frame by frame: a full-screen screenshot flies from the whole screen onto a card near
// the top, in its own window on a private Xvfb (no compositor, so the window is shaped to the card), once at
// scale 1 and once at scale 2, each in a child process with QT_SCALE_FACTOR set. Measured: the CPU time of
// each frame's update of the flight window (its paint, the transfer to the server and the window's new
// shape, with whatever Qt's raster engine hands to its helper threads) and the main thread's longest
// dispatch during the flight (its start, the first showing of the window and its going included).
#include "BenchSupport.h"
#include "PrivateXvfb.h"
#include "TimedApplication.h"

#include "AppDelegate.h"
#include "CaptureFlight.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int flights = 5;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

int probe(int argc, char **argv, const QString &scale) {
    bench::TimedApplication app(argc, argv);
    const QRectF screen = QGuiApplication::primaryScreen()->geometry();
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // What the program flies: the screenshot scaled to the captured rectangle's device pixels, at most
    // flightMaximumPixels on its longer side.
    const QSizeF device =
        QSizeF(screen.size() * ratio)
            .scaled(QSizeF(AppDelegate::flightMaximumPixels, AppDelegate::flightMaximumPixels),
                    Qt::KeepAspectRatio)
            .boundedTo(screen.size() * ratio);
    const QImage shot = bench::screenshotLike(int(device.width()), int(device.height()), 1);
    const QRectF card(screen.center().x() - 72, 40, 144, 81);

    // A flight plays only while the shelf is shown: the program has shown a window before, and what Qt sets
    // up once at the first showing of any window is done.
    {
        QWidget shelf(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        shelf.setGeometry(0, 0, 200, 100);
        shelf.show();
        bench::runEventLoop(300);
    }
    app.paintClass = "CaptureFlight";
    app.paintEvent = QEvent::UpdateRequest;
    app.paintsInProcessCpu = true;
    app.recording = true;
    for (int i = 0; i < flights; ++i) {
        bool landed = false;
        // Started from the event loop, as the program starts it: its preparation is a dispatch like any.
        QTimer::singleShot(0, [&] { CaptureFlight::fly(shot, screen, card, 2.5, [&] { landed = true; }); });
        bench::runEventLoop(10'000, [&] { return landed; });
        bench::runEventLoop(400); // the fade after landing
    }
    app.recording = false;
    const QByteArray tag = "scale" + scale.toLatin1();
    std::printf("scale %s: %zu flight frames; frame CPU p50 %.2f ms, p99 %.2f ms, longest %.2f ms; longest "
                "main-thread dispatch %.2f ms (load average now %s)\n",
                qPrintable(scale), app.paints.size(), percentile(app.paints, 0.5),
                percentile(app.paints, 0.99), percentile(app.paints, 1.0), app.longestCpu,
                qPrintable(bench::loadAverage()));
    for (auto it = app.slow.cbegin(); it != app.slow.cend(); ++it)
        std::printf("  main-thread dispatch: %-40s longest %6.1f ms CPU, %d over 8 ms\n",
                    qPrintable(it.key()), it.value().first, it.value().second);
    bench::result(QByteArray("flight_frame_p99_" + tag).constData(), percentile(app.paints, 0.99), "ms",
                  "<=", 8);
    bench::result(QByteArray("flight_longest_dispatch_" + tag).constData(), app.longestCpu, "ms", "<=", 8);
    return app.paints.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--probe") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCALE_FACTOR", argv[2]);
        return probe(argc, argv, QString::fromLatin1(argv[2]));
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("needs Xvfb\n");
        return 2;
    }
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    QTemporaryDir home;
    bench::usePrivateHome(home);
    return bench::atEachScale([&](int scale, pid_t) {
        return bench::runChild({self, QStringLiteral("--probe"), QString::number(scale)}).ms >= 0;
    });
}
