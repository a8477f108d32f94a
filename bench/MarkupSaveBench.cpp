// The main thread while the markup editor saves a 30-Mpx screenshot with a stroke on it (render, PNG
// encoding and the atomic write): the longest event-loop gap from the press of Save until the window has
// closed on the saved file, beside the longest gap of an idle event loop over the same time (the machine's
// load alone) and the longest main-thread dispatch in CPU time. Paired with the same save done where it used
// to run, on the main thread (what the window froze for). Medians of the rounds.
#include "BenchSupport.h"
#include "GapProbe.h"
#include "TimedApplication.h"

#include "AnnotationCanvas.h"
#include "AnnotationDocument.h"
#include "AnnotationEditor.h"
#include "Thumbnail.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

namespace {
constexpr int rounds = 5;
constexpr double targetMs = 16;
const QSize imageSize(6720, 4480); // 30.1 Mpx

void mouse(QWidget *widget, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    raiseImageAllocationLimit();
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/shot.png");
    bench::screenshotLike(imageSize.width(), imageSize.height()).save(path, "PNG");

    std::vector<double> saveGaps, idleGaps, saveMs, saveCpu, mainThreadMs;
    bench::GapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        auto created = AnnotationEditor::create(QUrl::fromLocalFile(path));
        if (!created) {
            std::printf("the editor did not open\n");
            return 2;
        }
        std::unique_ptr<AnnotationEditor> editor = created.takeValue();
        editor->window()->show();
        bench::runEventLoop(120'000, [&] { return !editor->isLoading(); }); // the image loads on a worker
        bench::runEventLoop(200);
        editor->changeTool(int(AnnotationTool::rectangle));
        AnnotationCanvas *canvas = editor->canvas();
        const QRectF shown = canvas->imageRect();
        const QPointF from =
            shown.topLeft() + QPointF(shown.width() * (0.1 + round * 0.05), shown.height() / 4);
        const QPointF to = shown.center() + QPointF(shown.width() / 4, shown.height() / 4);
        mouse(canvas, QEvent::MouseButtonPress, from);
        mouse(canvas, QEvent::MouseMove, to);
        mouse(canvas, QEvent::MouseButtonRelease, to);
        if (editor->document().strokes().size() != 1) {
            std::printf("no stroke was drawn\n");
            return 2;
        }
        // Where the save used to run: on the main thread, the window frozen meanwhile.
        QElapsedTimer timer;
        timer.start();
        AnnotationDocument copy(editor->document().path(), editor->document().original());
        copy.append(editor->document().strokes().first());
        if (!copy.save()) {
            std::printf("the save on the main thread failed\n");
            return 2;
        }
        mainThreadMs.push_back(timer.nsecsElapsed() / 1e6);

        bool closed = false;
        editor->onClose = [&] { closed = true; };
        app.longestCpu = 0;
        app.recording = true;
        timer.restart();
        probe.start();
        editor->saveButton()->click();
        bench::runEventLoop(120'000, [&] { return closed; });
        saveGaps.push_back(probe.stop());
        app.recording = false;
        saveCpu.push_back(app.longestCpu);
        saveMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!closed) {
            std::printf("the save did not end\n");
            return 2;
        }
        probe.start();
        bench::runEventLoop(int(saveMs.back()) + 1);
        idleGaps.push_back(probe.stop());
        std::printf("round %d: saved after %.0f ms (on the main thread: %.0f ms frozen); longest gap %.1f ms "
                    "(idle loop %.1f ms), longest dispatch %.1f ms of CPU\n",
                    round + 1, saveMs.back(), mainThreadMs.back(), saveGaps.back(), idleGaps.back(),
                    saveCpu.back());
    }
    std::printf("medians: save %.0f ms (main-thread save %.0f ms), longest gap %.1f ms, idle loop's longest "
                "gap %.1f ms, longest dispatch %.1f ms of CPU; load average %s\n",
                bench::median(saveMs), bench::median(mainThreadMs), bench::median(saveGaps),
                bench::median(idleGaps), bench::median(saveCpu), qPrintable(bench::loadAverage()));
    bench::result("markup_save_30mpx_longest_main_thread_gap", bench::median(saveGaps), "ms", "<=", targetMs);
    bench::result("markup_save_30mpx_longest_main_thread_dispatch_cpu", bench::median(saveCpu), "ms",
                  "<=", targetMs);
    return 0;
}
