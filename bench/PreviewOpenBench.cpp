// The main thread while the focus preview of a 30-Mpx screenshot opens, as the shelf asks for it: the longest
// event-loop gap from the request until the preview has painted the decoded image and then been resized
// three times (each resize repaints it), beside the longest gap of an idle event loop over the same time (the
// machine's load alone) and the longest main-thread dispatch in CPU time, with the kinds of dispatch that took
// over 8 ms of CPU. The figures hold the preview window's own painting as well as the image's: a small image
// shows what the window costs without it. Medians of the rounds.
#include "BenchSupport.h"
#include "GapProbe.h"
#include "TimedApplication.h"

#include "Defaults.h"
#include "FocusPreview.h"
#include "FocusPreviewView.h"
#include "Line.h"
#include "Pasteboard.h"
#include "Thumbnail.h"
#include "WorkflowWindows.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

namespace {
constexpr int rounds = 5;
constexpr double targetMs = 16;
const QSize imageSize(6720, 4480); // 30.1 Mpx

// Counts the paints of a preview image that shows a decoded image, in a window other than the round before's.
class PaintWatch : public QObject {
public:
    QPointer<QWidget> earlier;
    std::function<bool()> imageShown;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("previewImage") &&
            static_cast<QWidget *>(watched)->window() != earlier.data() && imageShown && imageShown())
            ++paints;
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
    const QString path = inbox + QStringLiteral("/shot.png");
    bench::screenshotLike(imageSize.width(), imageSize.height()).save(path, "PNG");
    Defaults defaults;
    MemoryPasteboard pasteboard;
    Line line(defaults, QUrl::fromLocalFile(inbox), pasteboard);
    if (!line.hang(QUrl::fromLocalFile(path), true, false)) {
        std::printf("could not hang the card\n");
        return 2;
    }
    const QList<Pegged> cards = line.liveItems();
    WorkflowWindows windows(line);

    std::vector<double> openGaps, idleGaps, openMs, openCpu;
    bench::GapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        PaintWatch watch;
        watch.earlier = windows.window(WorkflowWindows::previewKey);
        watch.imageShown = [&] {
            auto *view = qobject_cast<FocusPreviewView *>(windows.content(WorkflowWindows::previewKey));
            return view && !view->preview().image().isNull();
        };
        app.installEventFilter(&watch);
        app.longestCpu = 0;
        app.recording = true;
        QElapsedTimer timer;
        timer.start();
        probe.start();
        windows.preview(cards);
        bench::runEventLoop(120'000, [&] { return watch.paints > 0; });
        QWidget *window = windows.window(WorkflowWindows::previewKey);
        for (int resize = 1; resize <= 3 && window; ++resize) {
            window->resize(window->size() + QSize(40, 30));
            bench::runEventLoop(10'000, [&] { return watch.paints > resize; });
        }
        openGaps.push_back(probe.stop());
        app.recording = false;
        openCpu.push_back(app.longestCpu);
        openMs.push_back(timer.nsecsElapsed() / 1e6);
        app.removeEventFilter(&watch);
        if (watch.paints < 4) {
            std::printf("the preview was not shown and repainted\n");
            return 2;
        }
        window->close();
        bench::runEventLoop(200);

        probe.start();
        bench::runEventLoop(int(openMs.back()) + 1);
        idleGaps.push_back(probe.stop());
        std::printf(
            "round %d: shown and resized after %.0f ms; longest gap %.1f ms (idle loop %.1f ms), longest "
            "dispatch %.1f ms of CPU\n",
            round + 1, openMs.back(), openGaps.back(), idleGaps.back(), openCpu.back());
    }
    for (auto it = app.slow.cbegin(); it != app.slow.cend(); ++it)
        std::printf("dispatches over 8 ms of CPU: %s, %d, the longest %.1f ms\n", qPrintable(it.key()),
                    it.value().second, it.value().first);
    std::printf("medians: shown after %.0f ms, longest gap %.1f ms, idle loop's longest gap %.1f ms, longest "
                "dispatch %.1f ms of CPU; load average %s\n",
                bench::median(openMs), bench::median(openGaps), bench::median(idleGaps),
                bench::median(openCpu), qPrintable(bench::loadAverage()));
    bench::result("preview_open_30mpx_longest_main_thread_gap", bench::median(openGaps), "ms",
                  "<=", targetMs);
    bench::result("preview_open_30mpx_longest_main_thread_dispatch_cpu", bench::median(openCpu), "ms",
                  "<=", targetMs);
    return 0;
}
