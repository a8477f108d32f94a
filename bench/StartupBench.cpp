// Start-up of the shelf with many stored entries: the model reads a file-backed store that holds N cards,
// drops nothing, takes the cards over capacity down to Recent, and runs the inbox cleanup, as the program
// does at start. Measured for 1,000 and 3,000 entries in the same run: the 3,000 figure against its target,
// and the ratio of the two against the 3x of a linear start. Then the check the inbox's first listing makes
// on the main thread, whether each file in the inbox was handled before, for the 3,000 files.
#include "FileDefaults.h"
#include "Layout.h"
#include "Line.h"
#include "LineView.h"
#include "Pasteboard.h"
#include "StoredRecords.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr double targetSeconds = 1.0;
constexpr double linearRatioLimit = 4.0; // 3x entries; a little room for caches and noise
constexpr double knownCheckTargetMs = 16;

double measure(int entries, bool withView, double *knownCheckMs = nullptr) {
    QTemporaryDir dir;
    const QString inbox = dir.path() + QStringLiteral("/inbox");
    QDir().mkpath(inbox);
    QList<StoredShot> hanging;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < entries; ++i) {
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        const QString path = inbox + QStringLiteral("/Screenshot %1.png").arg(i);
        image.save(path, "PNG");
        hanging << StoredShot{
            QUuid::createUuid(), QUrl::fromLocalFile(path), i % 100 == 0, start.addSecs(i), {}};
    }
    const QString storePath = dir.path() + QStringLiteral("/standard.json");
    {
        FileDefaults store(storePath);
        store.set(QStringLiteral("libraryV2"), Library{hanging, {}}.encode());
    }

    MemoryPasteboard pasteboard(QStringLiteral("bench"));
    QElapsedTimer timer;
    timer.start();
    FileDefaults store(storePath);
    Line line(store, QUrl::fromLocalFile(inbox), pasteboard);
    line.setMaxItems(8);
    // The program's shelf view exists before the shelf knows its capacity: it follows every change the
    // model announces while the library comes down to it.
    std::optional<LineView> view;
    if (withView) {
        view.emplace(line);
        view->resize(1920, int(Layout::panelHeight));
    }
    line.enforceCapacity();
    line.cleanupInbox(QDateTime::currentDateTimeUtc());
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (withView) {
        // The cards over capacity fall and leave; the view lets go of them.
        QElapsedTimer falls;
        falls.start();
        while (line.items().size() > line.liveItems().size() && falls.elapsed() < 600'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::printf("%d entries with the shelf view: the falls were over after %.3f s\n", entries,
                    falls.nsecsElapsed() / 1e9);
    }
    // The inbox's first listing then asks the model, on the main thread, whether each file in it was
    // handled before (a file that was not arrived while the program was not running).
    const QStringList names = QDir(inbox).entryList(QDir::Files);
    QElapsedTimer asking;
    asking.start();
    int handled = 0;
    for (const QString &name : names)
        handled += line.hasHandled(QUrl::fromLocalFile(inbox + u'/' + name));
    const double askingMs = asking.nsecsElapsed() / 1e6;
    std::printf(
        "%d entries%s: start %.3f s, %lld live, %lld in Recent; %d of %lld inbox files known in %.1f ms\n",
        entries, withView ? " with the shelf view" : "", seconds, qlonglong(line.liveItems().size()),
        qlonglong(line.recent().size()), handled, qlonglong(names.size()), askingMs);
    if (knownCheckMs)
        *knownCheckMs = askingMs;
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    measure(200, false); // warm up
    const double small = measure(1000, false);
    double knownCheckMs = 0;
    const double large = measure(3000, false, &knownCheckMs);
    std::printf("ratio 3000/1000: %.2f (linear: 3, limit %.1f)\n", large / small, linearRatioLimit);
    const double smallShown = measure(1000, true);
    const double largeShown = measure(3000, true);
    std::printf("with the shelf view: ratio 3000/1000: %.2f (linear: 3, limit %.1f)\n",
                largeShown / smallShown, linearRatioLimit);
    std::printf("result: startup-3000-entries %.3f s (target <= %.1f)\n", large, targetSeconds);
    std::printf("result: startup-3000-entries-with-shelf-view %.3f s (target <= %.1f)\n", largeShown,
                targetSeconds);
    // One dispatch of the main thread at start: no longer than a frame.
    std::printf("result: startup-3000-inbox-files-known-check %.1f ms (target <= %.0f)\n", knownCheckMs,
                knownCheckTargetMs);
    const bool linear = large / small <= linearRatioLimit && largeShown / smallShown <= linearRatioLimit;
    return large <= targetSeconds && largeShown <= targetSeconds && linear &&
                   knownCheckMs <= knownCheckTargetMs
               ? 0
               : 1;
}
