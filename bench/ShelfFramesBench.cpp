// The revealed shelf left alone with 10 cards in the default breeze, painted as the program paints it: the
// shelf view in the shelf's panel window on a private Xvfb (no compositor, so the panel is opaque), each
// scale in a child process of its own with QT_SCALE_FACTOR set and a screen of 1920 x 1080 logical pixels
// (3840 x 2160 device pixels at scale 2), so that the same ten cards show at both scales. Measured over the
// sample: the CPU time of each frame (the panel's whole update: background, shelf, controls and the transfer
// to the server, with the work Qt's raster engine spreads over its thread pool; p50, p99, longest), the
// process's share of a core and, beside it, the X server's.
#include "BenchSupport.h"
#include "PrivateXvfb.h"
#include "TimedApplication.h"

#include "Defaults.h"
#include "Line.h"
#include "LinePanel.h"
#include "LineView.h"
#include "Pasteboard.h"
#include "ShelfView.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int cards = 10;
constexpr int sampleMs = 10'000;

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

// User and system CPU time of another process, from /proc (-1 when it cannot be read).
double otherCpuMs(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

int probe(int argc, char **argv, const QString &scale, pid_t server) {
    bench::TimedApplication app(argc, argv);
    QTemporaryDir root;
    const QString inbox = root.path() + QStringLiteral("/inbox");
    QDir().mkpath(inbox);
    Defaults defaults;
    MemoryPasteboard pasteboard;
    Line line(defaults, QUrl::fromLocalFile(inbox), pasteboard);
    line.setMaxItems(cards);
    line.setRevealed(true);
    for (int i = 0; i < cards; ++i) {
        const QString path = inbox + QStringLiteral("/shot%1.png").arg(i);
        bench::screenshotLike(1280, 720, i).save(path, "PNG");
        line.hang(QUrl::fromLocalFile(path), true, false);
    }
    LinePanel panel(makeShelfView(line));
    auto *view = panel.findChild<LineView *>();
    if (!view)
        return 2;
    view->setReduceMotion(false);
    panel.show();
    panel.setShelfShown(true);
    // The arrival swings ring out for several seconds; the sample starts when only the breeze remains.
    bench::runEventLoop(20'000, [&] { return view->frameInterval() == LineView::windFrameMs; });
    if (view->frameInterval() != LineView::windFrameMs)
        std::printf("the arrival animations did not end\n");

    app.paintClass = "LinePanel";
    app.paintEvent = QEvent::UpdateRequest;
    app.paintsInProcessCpu = true;
    app.recording = true;
    const double cpuBefore = processCpuMs();
    const double serverBefore = otherCpuMs(server);
    QElapsedTimer sample;
    sample.start();
    bench::runEventLoop(sampleMs);
    const double elapsed = double(sample.elapsed());
    const double share = (processCpuMs() - cpuBefore) / elapsed * 100;
    const double serverShare = (otherCpuMs(server) - serverBefore) / elapsed * 100;
    app.recording = false;

    const QByteArray tag = "scale" + scale.toLatin1();
    for (auto it = app.totals.cbegin(); it != app.totals.cend(); ++it)
        if (it.value() > 50)
            std::printf("  main thread: %-40s %7.0f ms CPU in all\n", qPrintable(it.key()), it.value());
    std::printf("scale %s: panel %dx%d logical; %zu frames in %.0f ms; frame CPU p50 %.2f ms, p99 %.2f ms, "
                "longest %.2f ms; process %.1f %% of a core, X server %.1f %%; load average %s\n",
                qPrintable(scale), panel.width(), panel.height(), app.paints.size(), elapsed,
                percentile(app.paints, 0.5), percentile(app.paints, 0.99), percentile(app.paints, 1.0), share,
                serverShare, qPrintable(bench::loadAverage()));
    bench::result(QByteArray("shelf_frame_p99_" + tag).constData(), percentile(app.paints, 0.99), "ms",
                  "<=", 8);
    bench::result(QByteArray("shelf_cpu_" + tag).constData(), share, "%", "<=", 15);
    return app.paints.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && QByteArray(argv[1]) == "--probe") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCALE_FACTOR", argv[2]);
        return probe(argc, argv, QString::fromLatin1(argv[2]), pid_t(QByteArray(argv[3]).toInt()));
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("needs Xvfb\n");
        return 2;
    }
    const QString self =
        QString::fromLocal8Bit(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toLocal8Bit());
    QTemporaryDir home;
    bench::usePrivateHome(home);
    return bench::atEachScale([&](int scale, pid_t server) {
        return bench::runChild(
                   {self, QStringLiteral("--probe"), QString::number(scale), QString::number(server)})
                   .ms >= 0;
    });
}
