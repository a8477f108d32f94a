// The main thread while a 5K JPEG card is copied (read, decoded and encoded as PNG for the clipboard), from
// the click until the clipboard holds the image: the longest event-loop gap, beside the longest gap of an
// idle event loop over the same time (what the machine's load alone causes), and the longest main-thread
// dispatch in CPU time (what the program itself holds the thread for, whatever the load). Medians.
#include "BenchSupport.h"
#include "GapProbe.h"
#include "TimedApplication.h"

#include "Defaults.h"
#include "Line.h"
#include "Pasteboard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
constexpr int rounds = 7;
constexpr double targetMs = 16;
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication app(argc, argv);
    QTemporaryDir root;
    const QString inbox = root.path() + QStringLiteral("/inbox");
    QDir().mkpath(inbox);
    const QString path = inbox + QStringLiteral("/photo.jpg");
    bench::screenshotLike(5120, 2880).save(path, "JPEG", 90);

    Defaults defaults;
    MemoryPasteboard pasteboard;
    Line line(defaults, QUrl::fromLocalFile(inbox), pasteboard);
    if (!line.hang(QUrl::fromLocalFile(path), true, false)) {
        std::printf("could not hang the card\n");
        return 2;
    }
    const Pegged card = line.liveItems().first();

    std::vector<double> copyGaps, idleGaps, copyMs, copyCpu;
    bench::GapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        std::optional<bool> copied;
        QElapsedTimer timer;
        timer.start();
        app.longestCpu = 0;
        app.recording = true;
        probe.start();
        line.copyItems({card}, nullptr, [&](bool ok) { copied = ok; });
        bench::runEventLoop(60'000, [&] { return copied.has_value(); });
        copyGaps.push_back(probe.stop());
        app.recording = false;
        copyCpu.push_back(app.longestCpu);
        copyMs.push_back(timer.nsecsElapsed() / 1e6);
        if (copied != true || pasteboard.items().isEmpty()) {
            std::printf("the copy failed\n");
            return 2;
        }
        probe.start();
        bench::runEventLoop(int(copyMs.back()) + 1);
        idleGaps.push_back(probe.stop());
        std::printf("round %d: copy ended after %.0f ms; longest gap %.1f ms (idle loop %.1f ms), longest "
                    "dispatch %.1f ms of CPU\n",
                    round + 1, copyMs.back(), copyGaps.back(), idleGaps.back(), copyCpu.back());
    }
    std::printf("medians: copy %.0f ms, longest gap %.1f ms, idle loop's longest gap %.1f ms, longest "
                "dispatch %.1f ms of CPU\n",
                bench::median(copyMs), bench::median(copyGaps), bench::median(idleGaps),
                bench::median(copyCpu));
    bench::result("copy_5k_jpeg_longest_main_thread_gap", bench::median(copyGaps), "ms", "<=", targetMs);
    bench::result("copy_5k_jpeg_longest_main_thread_dispatch_cpu", bench::median(copyCpu), "ms",
                  "<=", targetMs);
    return 0;
}
