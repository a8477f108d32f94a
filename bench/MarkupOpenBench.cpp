// The main thread while the markup editor opens a 30-Mpx screenshot, as the shelf asks for it (the shared
// coordinator's edit): the longest event-loop gap from the request until the canvas has painted the loaded
// image, beside the longest gap of an idle event loop over the same time (the machine's load alone) and the
// longest main-thread dispatch in CPU time. Paired with the full-size decode done where it used to run, on
// the main thread (what the shelf froze for before the window even showed). Medians of the rounds.
#include "BenchSupport.h"
#include "GapProbe.h"
#include "TimedApplication.h"

#include "AnnotationCanvas.h"
#include "AnnotationEditor.h"
#include "Markup.h"
#include "ShotExport.h"
#include "Thumbnail.h"

#include <QTemporaryDir>
#include <QWidget>

namespace {
constexpr int rounds = 5;
constexpr double targetMs = 16;
const QSize imageSize(6720, 4480); // 30.1 Mpx

// Notes the canvas's paints once the image is there.
class PaintWatch : public QObject {
public:
    bool armed = false;
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (armed && event->type() == QEvent::Paint)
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
    std::vector<double> openGaps, idleGaps, openMs, openCpu, mainThreadMs;
    bench::GapProbe probe;
    Markup &markup = Markup::shared();
    for (int round = 0; round < rounds; ++round) {
        // A new file each round: no cache of the system keeps the previous decode.
        const QString path = root.path() + QStringLiteral("/shot%1.png").arg(round);
        bench::screenshotLike(imageSize.width(), imageSize.height(), round).save(path, "PNG");
        const QUrl url = QUrl::fromLocalFile(path);

        // Where the decode used to run: on the main thread, before the window showed.
        QElapsedTimer timer;
        timer.start();
        if (!ShotExport::loadImage(path)) {
            std::printf("the image did not decode\n");
            return 2;
        }
        mainThreadMs.push_back(timer.nsecsElapsed() / 1e6);
        bench::runEventLoop(100);

        PaintWatch watch;
        app.longestCpu = 0;
        app.recording = true;
        timer.restart();
        probe.start();
        markup.edit(url);
        AnnotationEditor *editor = markup.editor();
        if (!editor) {
            std::printf("the editor did not open\n");
            return 2;
        }
        editor->canvas()->installEventFilter(&watch);
        editor->onLoaded = [&] { watch.armed = true; };
        bench::runEventLoop(120'000, [&] { return watch.painted; });
        openGaps.push_back(probe.stop());
        app.recording = false;
        openCpu.push_back(app.longestCpu);
        openMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!watch.painted || editor->loadError()) {
            std::printf("the image was not shown\n");
            return 2;
        }
        editor->canvas()->removeEventFilter(&watch);
        editor->cancelEditing();
        bench::runEventLoop(200); // the editor is released

        probe.start();
        bench::runEventLoop(int(openMs.back()) + 1);
        idleGaps.push_back(probe.stop());
        std::printf("round %d: shown after %.0f ms (decode on the main thread: %.0f ms frozen); longest gap "
                    "%.1f ms (idle loop %.1f ms), longest dispatch %.1f ms of CPU\n",
                    round + 1, openMs.back(), mainThreadMs.back(), openGaps.back(), idleGaps.back(),
                    openCpu.back());
    }
    std::printf("medians: shown after %.0f ms (main-thread decode %.0f ms), longest gap %.1f ms, idle loop's "
                "longest gap %.1f ms, longest dispatch %.1f ms of CPU; load average %s\n",
                bench::median(openMs), bench::median(mainThreadMs), bench::median(openGaps),
                bench::median(idleGaps), bench::median(openCpu), qPrintable(bench::loadAverage()));
    bench::result("markup_open_30mpx_longest_main_thread_gap", bench::median(openGaps), "ms", "<=", targetMs);
    bench::result("markup_open_30mpx_longest_main_thread_dispatch_cpu", bench::median(openCpu), "ms",
                  "<=", targetMs);
    return 0;
}
