// A watched folder with 10,000 files against an empty one: a folder watcher with the image intake behind it,
// as the program runs them, in this process. Per run: the start (watcher made and started until its first
// listing is applied and the folder reported available), the main thread's CPU time over that start (what
// the program's start waits for: the listing itself runs on the watcher's thread), and the idle CPU of the
// whole process over a window of steady looks. The first listing of a large folder is readdir and statx of
// every entry; it is set against that floor (the bare calls on the same folder, measured in the same round).
// Runs on the large and the empty folder alternate, their order alternating between rounds; the figures are
// the medians of the paired ratios. Then the time from a file's final write to the watcher's report, for one
// file and for 1,000 at once, against the settle time of the two looks the watcher needs without an inotify
// close event.
//   bench_watcher [rounds, default 5] [idle seconds per run, default 31]
#include "BenchSupport.h"
#include "FolderLister.h"
#include "ScreenshotIntake.h"
#include "ScreenshotWatcher.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr int manyFiles = 10000;
constexpr double ratioTarget = 1.1;

QByteArray png(int i) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double processCpuMs() {
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}
double threadCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// The floor of a first listing: the folder's names and a statx of each, nothing else.
double listingFloorMs(const QString &folder) {
    QElapsedTimer clock;
    clock.start();
    const Result<QStringList> names = FolderLister::readFolder(folder);
    qint64 bytes = 0;
    if (names)
        for (const QString &path : names.value()) {
            struct statx info {};
            if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_SYNC_AS_STAT,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) == 0)
                bytes += qint64(info.stx_size);
        }
    const double ms = clock.nsecsElapsed() / 1e6;
    static volatile qint64 sink = 0;
    sink = sink + bytes;
    return ms;
}

// Runs the event loop until `done` is called or `ms` passed; true when done was called. Sleeps while
// nothing happens.
bool runUntil(int ms, const std::function<void(std::function<void()>)> &arm) {
    QEventLoop loop;
    bool finished = false;
    arm([&] {
        finished = true;
        loop.quit();
    });
    if (!finished) {
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return finished;
}

// The CPU time of the watcher's two kinds of look on a folder, done here on one thread: the steady look
// (the folder's own stamp) and a whole listing compared with a watcher that knows every file.
struct LookCost {
    double steadyUs = 0;
    double wholeMs = 0;
};
LookCost lookCost(const QString &folder) {
    FolderLister lister;
    LookCost cost;
    constexpr int steadyLooks = 200;
    double before = threadCpuMs();
    for (int i = 0; i < steadyLooks; ++i)
        (void)FolderLister::folderStamp(folder);
    cost.steadyUs = (threadCpuMs() - before) * 1000 / steadyLooks;
    ListRequest request;
    request.folder = folder;
    request.firstScan = true;
    request.launchNs = std::numeric_limits<qint64>::max();
    std::shared_ptr<ListOutcome> seeded;
    QObject::connect(&lister, &FolderLister::listed,
                     [&](const std::shared_ptr<ListOutcome> &outcome) { seeded = outcome; });
    lister.list(request);
    request.firstScan = false;
    request.known = seeded && seeded->seed ? *seeded->seed : QHash<QString, FileStamp>();
    seeded.reset();
    before = threadCpuMs();
    lister.list(request);
    cost.wholeMs = threadCpuMs() - before;
    return cost;
}

struct FolderRun {
    double startMs = -1;
    double startMainCpuMs = -1;
    double idleCpuMs = -1;
};

// One watcher and intake on `folder`: its start, then the process's CPU time over `idleMs` of quiet.
FolderRun watch(const QString &folder, int idleMs) {
    QTemporaryDir inbox;
    ScreenshotIntake intake(
        QUrl::fromLocalFile(inbox.path()), [](const QUrl &, const ReceivedPixels &) {},
        [](const QString &) {});
    FolderRun run;
    QElapsedTimer clock;
    clock.start();
    const double mainBefore = threadCpuMs();
    ScreenshotWatcher watcher(
        QUrl::fromLocalFile(folder), true, {}, [&](const QUrl &url) { intake.receiveFile(url); }, [] {});
    const bool ready = runUntil(60000, [&](std::function<void()> done) {
        watcher.onAvailability = [done](bool available) {
            if (available)
                done();
        };
        watcher.start();
    });
    watcher.onAvailability = nullptr;
    if (!ready)
        return run;
    run.startMs = clock.nsecsElapsed() / 1e6;
    run.startMainCpuMs = threadCpuMs() - mainBefore;
    const double before = processCpuMs();
    runUntil(idleMs, [](std::function<void()>) {});
    run.idleCpuMs = processCpuMs() - before;
    watcher.stop();
    return run;
}

struct Latency {
    double medianMs = 0;
    double maxMs = 0;
};

Latency reportLatency(int files) {
    QTemporaryDir dir;
    QHash<QString, qint64> written; // path -> ns at the end of its final write
    QList<double> latencies;
    QElapsedTimer clock;
    clock.start();
    std::function<void()> allReported;
    ScreenshotWatcher watcher(
        QUrl::fromLocalFile(dir.path()), true, {},
        [&](const QUrl &url) {
            const auto it = written.constFind(url.toLocalFile());
            if (it != written.cend())
                latencies << (clock.nsecsElapsed() - it.value()) / 1e6;
            if (latencies.size() == files && allReported)
                allReported();
        },
        [] {});
    if (!runUntil(60000, [&](std::function<void()> done) {
            watcher.onAvailability = [done](bool available) {
                if (available)
                    done();
            };
            watcher.start();
        }))
        return {};
    watcher.onAvailability = nullptr;
    QList<QByteArray> data;
    for (int i = 0; i < files; ++i)
        data << png(i);
    runUntil(60000, [&](std::function<void()> done) {
        allReported = done;
        for (int i = 0; i < files; ++i) {
            const QString path = dir.path() + QStringLiteral("/shot-%1.png").arg(i);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(data[i]);
            file.close();
            written.insert(path, clock.nsecsElapsed());
        }
    });
    watcher.stop();
    if (latencies.size() < files) {
        std::fprintf(stderr, "only %lld of %d files reported\n", qlonglong(latencies.size()), files);
        return {};
    }
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies.last()};
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int idleMs = 1000 * (argc > 2 ? std::max(2, QByteArray(argv[2]).toInt())
                                        : int(ScreenshotWatcher::fullRescanInterval) + 1);
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));

    QTemporaryDir emptyFolder, fullFolder;
    const QByteArray bytes = png(0);
    for (int i = 0; i < manyFiles; ++i) {
        QFile file(fullFolder.filePath(QStringLiteral("Screenshot %1.png").arg(i, 5, 10, QChar(u'0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write the folder\n");
            return 1;
        }
    }
    // The watcher takes files made before it for old ones: nothing is delivered, the folder is only watched.
    watch(emptyFolder.path(), 1000); // warm up
    std::vector<double> startRatios, idleRatios, emptyStart, fullStart, emptyIdle, fullIdle;
    std::vector<double> mainRatios, emptyMain, fullMain, floorRatios, floors;
    for (int round = 0; round < rounds; ++round) {
        FolderRun empty, full;
        if (round % 2 == 0) {
            empty = watch(emptyFolder.path(), idleMs);
            full = watch(fullFolder.path(), idleMs);
        } else {
            full = watch(fullFolder.path(), idleMs);
            empty = watch(emptyFolder.path(), idleMs);
        }
        if (empty.startMs < 0 || full.startMs < 0) {
            std::fprintf(stderr, "a watcher never reported its folder\n");
            return 1;
        }
        const double floorMs = listingFloorMs(fullFolder.path());
        std::printf("round %d: main thread at start: empty %.3f ms, %d files %.3f ms; readdir + statx floor "
                    "%.1f ms\n",
                    round + 1, empty.startMainCpuMs, manyFiles, full.startMainCpuMs, floorMs);
        emptyMain.push_back(empty.startMainCpuMs);
        fullMain.push_back(full.startMainCpuMs);
        mainRatios.push_back(full.startMainCpuMs / empty.startMainCpuMs);
        floors.push_back(floorMs);
        floorRatios.push_back(full.startMs / floorMs);
        const double idleSeconds = idleMs / 1000.0;
        std::printf(
            "round %d: start empty %.1f ms, %d files %.1f ms; idle CPU empty %.3f %%, %d files %.3f %%\n",
            round + 1, empty.startMs, manyFiles, full.startMs, empty.idleCpuMs / idleSeconds / 10, manyFiles,
            full.idleCpuMs / idleSeconds / 10);
        emptyStart.push_back(empty.startMs);
        fullStart.push_back(full.startMs);
        emptyIdle.push_back(empty.idleCpuMs);
        fullIdle.push_back(full.idleCpuMs);
        startRatios.push_back(full.startMs / empty.startMs);
        // An idle that costs nothing measurable on either side is equal.
        idleRatios.push_back(std::max(full.idleCpuMs, 1.0) / std::max(empty.idleCpuMs, 1.0));
    }
    const double idleSeconds = idleMs / 1000.0;
    std::printf("medians: start empty %.1f ms, %d files %.1f ms; idle CPU empty %.3f %%, %d files %.3f %% of "
                "a core over %.0f s\n",
                bench::median(emptyStart), manyFiles, bench::median(fullStart),
                bench::median(emptyIdle) / idleSeconds / 10, manyFiles,
                bench::median(fullIdle) / idleSeconds / 10, idleSeconds);

    std::printf(
        "medians: main thread at start empty %.3f ms, %d files %.3f ms; first listing %.1f ms against "
        "its readdir + statx floor %.1f ms\n",
        bench::median(emptyMain), manyFiles, bench::median(fullMain), bench::median(fullStart),
        bench::median(floors));

    for (const auto &[name, folder] :
         {std::pair{"empty", emptyFolder.path()}, {"10000 files", fullFolder.path()}}) {
        const LookCost cost = lookCost(folder);
        std::printf("look CPU, %s: steady look %.1f us, whole listing %.2f ms\n", name, cost.steadyUs,
                    cost.wholeMs);
    }

    const double settleMs = 2 * ScreenshotWatcher::scanDelay * 1000;
    for (const int files : {1, 1000}) {
        const Latency latency = reportLatency(files);
        std::printf(
            "%5d file(s): final write -> report median %.0f ms, slowest %.0f ms (settle by two looks: "
            "%.0f ms)\n",
            files, latency.medianMs, latency.maxMs, settleMs);
    }
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    // Until the first listing is back: readdir + statx of every entry, against the empty folder's nothing.
    bench::result("watcher-start-10000-files-vs-empty", bench::median(startRatios), "x", "<=", ratioTarget);
    bench::result("watcher-start-main-thread-10000-files-vs-empty", bench::median(mainRatios), "x",
                  "<=", ratioTarget);
    bench::result("watcher-first-listing-10000-files-vs-readdir-statx-floor", bench::median(floorRatios), "x",
                  "<=", 1.5);
    bench::result("watcher-idle-cpu-10000-files-vs-empty", bench::median(idleRatios), "x", "<=", ratioTarget);
    return 0;
}
