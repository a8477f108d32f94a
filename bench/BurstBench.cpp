// The main thread while 20 5K screenshots arrive at once, measured through the whole path a user meets: the
// real folder watcher, intake, shelf model (saving its library into a defaults file, as the program does) and
// a shown shelf view (offscreen). A 1 ms timer records every gap in the event loop from the first rename
// until the last card is hung and painted; the main thread's CPU time is summed by what it dispatched, and
// the shelf view's frames are timed. With
// --main-thread-thumbnails the cards are hung as before (the model decodes each file for its thumbnail) for
// comparison; with --saves-on-main-thread the library is written before each arrival's dispatch ends, as
// before; with --stored N the burst meets a program that has N earlier screenshots in its inbox and library.
#include "BenchSupport.h"
#include "TimedApplication.h"

#include "FileDefaults.h"
#include "Layout.h"
#include "Line.h"
#include "LineView.h"
#include "Pasteboard.h"
#include "ScreenshotIntake.h"
#include "ScreenshotWatcher.h"
#include "StoredRecords.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QThread>

#include <QTemporaryDir>
#include <QTimer>
#include <ctime>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    const bool oldPath = app.arguments().contains(QStringLiteral("--main-thread-thumbnails"));
    constexpr int count = 20;

    QTemporaryDir root;
    const QString inbox = root.path() + QStringLiteral("/inbox");
    const QString staging = root.path() + QStringLiteral("/staging");
    QDir().mkpath(inbox);
    QDir().mkpath(staging);
    std::printf("writing %d 5K screenshots...\n", count);
    for (int i = 0; i < count; ++i)
        bench::screenshotLike(5120, 2880, i).save(staging + QStringLiteral("/shot%1.png").arg(i), "PNG");

    // With --stored N the program has run for a while: N earlier screenshots lie in the inbox, all of them
    // handled, and the library names them (the shelf keeps what fits, Recent its fifty).
    const qsizetype storedAt = app.arguments().indexOf(QStringLiteral("--stored"));
    const int stored = storedAt > 0 ? app.arguments().value(storedAt + 1).toInt() : 0;
    if (stored > 0) {
        QList<StoredShot> hanging;
        QStringList handled;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < stored; ++i) {
            QImage image(64, 40, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i % 360, 200, 200));
            const QString name = QStringLiteral("Earlier %1.png").arg(i);
            image.save(inbox + u'/' + name, "PNG");
            hanging << StoredShot{
                QUuid::createUuid(), QUrl::fromLocalFile(inbox + u'/' + name), false, start.addSecs(i), {}};
            handled << name;
        }
        FileDefaults seed(root.path() + QStringLiteral("/config/standard.json"));
        const Defaults::Batch batch(seed);
        seed.set(QStringLiteral("libraryV2"), Library{hanging, {}}.encode());
        seed.set(QStringLiteral("inboxHandled"), handled);
    }

    // The library is saved as the program saves it: into a defaults file on disk.
    FileDefaults defaults(root.path() + QStringLiteral("/config/standard.json"));
    defaults.setWritesInBackground(!app.arguments().contains(QStringLiteral("--saves-on-main-thread")));
    MemoryPasteboard pasteboard;
    LineServices services;
    services.thumbnailsInBackground = true;
    Line line(defaults, QUrl::fromLocalFile(inbox), pasteboard, services);
    line.setMaxItems(8);
    line.enforceCapacity(); // as the program does once it knows the shelf's width
    line.setRevealed(true);
    LineView view(line);
    view.setReduceMotion(false);
    view.resize(1920, int(Layout::panelHeight));
    view.show();

    int done = 0;
    ScreenshotIntake intake(
        QUrl::fromLocalFile(inbox),
        [&](const QUrl &url, const ReceivedPixels &pixels) {
            line.hang(url, true, false, oldPath ? QImage() : pixels.thumb);
            ++done;
        },
        [&](const QString &) { ++done; });
    intake.onDuplicate = [&](const QUrl &, bool) { ++done; };
    ScreenshotWatcher watcher(
        QUrl::fromLocalFile(inbox), false, {}, [&](const QUrl &url) { intake.receiveFile(url); },
        [&] { line.prune(); });
    watcher.isKnownAtStart = [&](const QString &path) { return line.hasHandled(QUrl::fromLocalFile(path)); };
    watcher.start();
    bench::runEventLoop(1500);

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int over16 = 0;
    // Every gap over 16 ms: when it began and ended, and how the main thread spent it by the scheduler's
    // account (running, waiting for a core; the rest it was blocked, in a system call or on a lock).
    struct Gap {
        double from, to, runningMs, waitingMs;
    };
    std::vector<Gap> longGaps;
    bench::ThreadSchedule schedule;
    bench::ThreadSchedule::Times lastTimes = schedule.read();
    QTimer ticker;
    ticker.setInterval(1);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const bench::ThreadSchedule::Times times = schedule.read();
        const qint64 gap = now - last;
        longest = std::max(longest, gap);
        if (gap > 16'000'000) {
            ++over16;
            longGaps.push_back({last / 1e6, now / 1e6, times.runningMs - lastTimes.runningMs,
                                times.waitingMs - lastTimes.waitingMs});
        }
        last = now;
        lastTimes = times;
    });
    clock.start();
    app.timeline = &clock;
    ticker.start();
    app.paintClass = "LineView";
    app.recording = true;
    for (int i = 0; i < count; ++i)
        QFile::rename(staging + QStringLiteral("/shot%1.png").arg(i),
                      inbox + QStringLiteral("/shot%1.png").arg(i));
    last = clock.nsecsElapsed();
    lastTimes = schedule.read();
    bench::runEventLoop(300'000, [&] { return done >= count; });
    const double total = clock.nsecsElapsed() / 1e6;
    bench::runEventLoop(500); // the last cards' paints and the shelf's animations after them
    ticker.stop();
    app.recording = false;
    for (auto it = app.totals.cbegin(); it != app.totals.cend(); ++it)
        if (it.value() > 5)
            std::printf("  main-thread CPU in all: %-40s %6.1f ms\n", qPrintable(it.key()), it.value());
    for (auto it = app.slow.cbegin(); it != app.slow.cend(); ++it)
        std::printf("  main-thread dispatch: %-40s longest %6.1f ms CPU, %d over 8 ms\n",
                    qPrintable(it.key()), it.value().first, it.value().second);

    // What filled the longest gaps: the dispatches of 2 ms or more that ran inside each.
    std::sort(longGaps.begin(), longGaps.end(),
              [](const Gap &a, const Gap &b) { return a.to - a.from > b.to - b.from; });
    for (size_t i = 0; i < std::min<size_t>(longGaps.size(), 5); ++i) {
        const auto [from, to, running, waiting] = longGaps[i];
        std::printf("  gap of %.1f ms at %.0f ms (%.1f ms running, %.1f ms waiting for a core):", to - from,
                    from, running, waiting);
        std::vector<bench::TimedApplication::Dispatch> inside;
        for (const auto &dispatch : app.dispatches)
            if (dispatch.startMs < to && dispatch.startMs + dispatch.wallMs > from)
                inside.push_back(dispatch);
        std::sort(inside.begin(), inside.end(),
                  [](const auto &a, const auto &b) { return a.wallMs > b.wallMs; });
        for (size_t j = 0; j < std::min<size_t>(inside.size(), 6); ++j)
            std::printf(" [%s %.1f ms wall, %.1f ms CPU]", qPrintable(inside[j].kind), inside[j].wallMs,
                        inside[j].cpuMs);
        if (inside.size() > 6)
            std::printf(" and %zu more", inside.size() - 6);
        std::printf("\n");
    }

    if (!app.paints.empty()) {
        std::vector<double> paints = app.paints;
        std::sort(paints.begin(), paints.end());
        std::printf("shelf view frames: %zu, median %.1f ms CPU, p90 %.1f ms, longest %.1f ms\n",
                    paints.size(), paints[paints.size() / 2], paints[paints.size() * 9 / 10], paints.back());
    }
    std::printf("%s: %d of %d arrivals handled in %.0f ms; %d cards on the shelf, %lld in Recent\n",
                oldPath ? "thumbnails decoded by the model" : "thumbnails from the intake", done, count,
                total, int(line.liveItems().size()), qint64(line.recent().size()));
    std::printf("longest event-loop gap %.1f ms, %d gaps over 16 ms\n", longest / 1e6, over16);
    std::printf("longest main-thread dispatch in CPU time %.1f ms, %d over 16 ms (load average now %s)\n",
                app.longestCpu, app.cpuOver16, qPrintable(bench::loadAverage()));
    bench::result("burst_longest_main_thread_gap", longest / 1e6, "ms", "<=", 16);
    bench::result("burst_longest_main_thread_dispatch_cpu", app.longestCpu, "ms", "<=", 16);
    bench::result("burst_gaps_over_16ms", over16, "count", "<=", 0);
    return done == count ? 0 : 1;
}
