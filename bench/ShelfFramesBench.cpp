// The revealed shelf left alone with 10 cards in the default breeze: the CPU time of each frame the shelf
// view paints (p50, p99, longest) and the process's share of a core over the sample, at scale 1 and scale 2
// (each in a child process of its own, QT_SCALE_FACTOR set). Offscreen: the paints are the same raster work
// as on X11 without the transfer to the server.
#include "BenchSupport.h"
#include "TimedApplication.h"

#include "Defaults.h"
#include "Layout.h"
#include "Line.h"
#include "LineView.h"
#include "Pasteboard.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

constexpr int cards = 10;
constexpr int sampleMs = 10'000;

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

int probe(int argc, char **argv, const QString &scale) {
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
    LineView view(line);
    view.setReduceMotion(false);
    view.resize(1920, int(Layout::panelHeight));
    view.show();
    bench::runEventLoop(1500); // arrival animations end; only the breeze remains

    app.paintClass = "LineView";
    app.recording = true;
    const double cpuBefore = processCpuMs();
    QElapsedTimer sample;
    sample.start();
    bench::runEventLoop(sampleMs);
    const double share = (processCpuMs() - cpuBefore) / double(sample.elapsed()) * 100;
    app.recording = false;

    const QByteArray tag = "scale" + scale.toLatin1();
    for (auto it = app.totals.cbegin(); it != app.totals.cend(); ++it)
        if (it.value() > 50)
            std::printf("  main thread: %-40s %7.0f ms CPU in all\n", qPrintable(it.key()), it.value());
    std::printf(
        "scale %s: %zu frames in %d ms; frame CPU p50 %.2f ms, p99 %.2f ms, longest %.2f ms; process %.1f %% "
        "of a core\n",
        qPrintable(scale), app.paints.size(), sampleMs, percentile(app.paints, 0.5),
        percentile(app.paints, 0.99), percentile(app.paints, 1.0), share);
    bench::result(QByteArray("shelf_frame_p99_" + tag).constData(), percentile(app.paints, 0.99), "ms",
                  "<=", 8);
    bench::result(QByteArray("shelf_cpu_" + tag).constData(), share, "%", "<=", 15);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && QByteArray(argv[1]) == "--probe") {
        qputenv("QT_SCALE_FACTOR", argv[2]);
        return probe(argc, argv, QString::fromLatin1(argv[2]));
    }
    const QString self =
        QString::fromLocal8Bit(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toLocal8Bit());
    int failures = 0;
    for (const char *scale : {"1", "2"})
        failures += bench::runChild({self, QStringLiteral("--probe"), QString::fromLatin1(scale)}).ms < 0;
    return failures;
}
