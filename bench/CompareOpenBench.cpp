// The main thread while the comparison of two 5K screenshots opens, as the shelf asks for it: the longest
// event-loop gap from the request until the comparison has painted both images, beside the longest gap of an
// idle event loop over the same time (the machine's load alone) and the longest main-thread dispatch in CPU
// time. Paired with the two full-size decodes done where they used to run, on the main thread. Medians.
#include "BenchSupport.h"
#include "GapProbe.h"
#include "TimedApplication.h"

#include "Defaults.h"
#include "Line.h"
#include "Pasteboard.h"
#include "ShotExport.h"
#include "Thumbnail.h"
#include "WorkflowWindows.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

namespace {
constexpr int rounds = 5;
constexpr double targetMs = 16;

// Notes the first paint of a comparison canvas in a window other than the one of the round before.
class PaintWatch : public QObject {
public:
    QPointer<QWidget> earlier;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("comparisonCanvas") &&
            static_cast<QWidget *>(watched)->window() != earlier.data())
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    raiseImageAllocationLimit();
    QTemporaryDir root;
    const QString inbox = root.path() + QStringLiteral("/inbox");
    QDir().mkpath(inbox);
    Defaults defaults;
    MemoryPasteboard pasteboard;
    Line line(defaults, QUrl::fromLocalFile(inbox), pasteboard);
    for (int i = 0; i < 2; ++i) {
        const QString path = inbox + QStringLiteral("/shot%1.png").arg(i);
        bench::screenshotLike(5120, 2880, i).save(path, "PNG");
        if (!line.hang(QUrl::fromLocalFile(path), true, false)) {
            std::printf("could not hang the cards\n");
            return 2;
        }
    }
    const QList<Pegged> cards = line.liveItems();
    WorkflowWindows windows(line);

    std::vector<double> openGaps, idleGaps, openMs, openCpu, mainThreadMs;
    bench::GapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const Pegged &card : cards)
            if (!ShotExport::loadImage(card.url.toLocalFile())) {
                std::printf("an image did not decode\n");
                return 2;
            }
        mainThreadMs.push_back(timer.nsecsElapsed() / 1e6);
        bench::runEventLoop(100);

        PaintWatch watch;
        watch.earlier = windows.window(WorkflowWindows::compareKey);
        app.installEventFilter(&watch);
        app.longestCpu = 0;
        app.recording = true;
        timer.restart();
        probe.start();
        windows.showComparison(cards);
        bench::runEventLoop(120'000, [&] { return watch.painted; });
        openGaps.push_back(probe.stop());
        app.recording = false;
        openCpu.push_back(app.longestCpu);
        openMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!watch.painted) {
            std::printf("the comparison was not shown\n");
            return 2;
        }
        app.removeEventFilter(&watch);
        windows.window(WorkflowWindows::compareKey)->close();
        bench::runEventLoop(200);

        probe.start();
        bench::runEventLoop(int(openMs.back()) + 1);
        idleGaps.push_back(probe.stop());
        std::printf(
            "round %d: shown after %.0f ms (both decodes on the main thread: %.0f ms frozen); longest "
            "gap %.1f ms (idle loop %.1f ms), longest dispatch %.1f ms of CPU\n",
            round + 1, openMs.back(), mainThreadMs.back(), openGaps.back(), idleGaps.back(), openCpu.back());
    }
    std::printf(
        "medians: shown after %.0f ms (main-thread decodes %.0f ms), longest gap %.1f ms, idle loop's "
        "longest gap %.1f ms, longest dispatch %.1f ms of CPU; load average %s\n",
        bench::median(openMs), bench::median(mainThreadMs), bench::median(openGaps), bench::median(idleGaps),
        bench::median(openCpu), qPrintable(bench::loadAverage()));
    bench::result("compare_open_two_5k_longest_main_thread_gap", bench::median(openGaps), "ms",
                  "<=", targetMs);
    bench::result("compare_open_two_5k_longest_main_thread_dispatch_cpu", bench::median(openCpu), "ms",
                  "<=", targetMs);
    return 0;
}
