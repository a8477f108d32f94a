// A 5K JPEG card copied through the real X clipboard of a private Xvfb, until another program has pasted it:
// the clock runs from the copy until `xclip -o` has read the whole PNG from the clipboard (what a user
// pasting into another program waits for). Meanwhile the main thread's longest event-loop gap, beside the
// longest gap of an idle event loop over the same time (what the machine's load alone causes), and the
// longest main-thread dispatch in CPU time (what the program itself holds the thread for, whatever the load).
// The reference is the paste of the same PNG bytes from a clipboard that already holds them (xclip serving
// them): what the X transfer alone costs. Medians of paired rounds.
#include "BenchSupport.h"
#include "GapProbe.h"
#include "PrivateXvfb.h"
#include "TimedApplication.h"

#include "Defaults.h"
#include "Line.h"
#include "SystemPasteboard.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>

namespace {
constexpr int rounds = 7;
constexpr double targetMs = 16;
constexpr int pasteDeadlineMs = 60'000;

// Pastes the clipboard's PNG with xclip while this process's event loop runs (it may be the owner that has
// to serve it); the bytes pasted, empty when the paste failed.
QByteArray paste(const QString &xclip) {
    QProcess reader;
    reader.start(xclip, {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                         QStringLiteral("image/png"), QStringLiteral("-o")});
    QByteArray bytes;
    bool ended = false;
    QObject::connect(&reader, &QProcess::readyReadStandardOutput,
                     [&] { bytes += reader.readAllStandardOutput(); });
    QObject::connect(&reader, &QProcess::finished, [&] { ended = true; });
    bench::runEventLoop(pasteDeadlineMs, [&] { return ended; });
    bytes += reader.readAllStandardOutput();
    if (!ended || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return {};
    return bytes;
}
} // namespace

int main(int argc, char **argv) {
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xclip.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("needs xclip and Xvfb\n");
        return 2;
    }
    QTemporaryDir root;
    bench::usePrivateHome(root);
    pid_t server = 0;
    const QString display = bench::startServer(QStringLiteral("1920x1080"), server);
    if (display.isEmpty())
        return 2;
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    bench::TimedApplication app(argc, argv);

    const QString inbox = root.path() + QStringLiteral("/inbox");
    QDir().mkpath(inbox);
    const QString path = inbox + QStringLiteral("/photo.jpg");
    bench::screenshotLike(5120, 2880).save(path, "JPEG", 90);

    Defaults defaults;
    SystemPasteboard board;
    Line line(defaults, QUrl::fromLocalFile(inbox), board);
    if (!line.hang(QUrl::fromLocalFile(path), true, false)) {
        std::printf("could not hang the card\n");
        return 2;
    }
    const Pegged card = line.liveItems().first();
    const QStringList environment{QStringLiteral("DISPLAY=") + display, QStringLiteral("PATH=/usr/bin:/bin")};

    std::vector<double> copyGaps, idleGaps, pastedMs, copyCpu, referenceMs, ratios;
    bench::GapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        QByteArray pasted;
        const auto copyAndPaste = [&] {
            std::optional<bool> copied;
            QElapsedTimer timer;
            timer.start();
            app.longestCpu = 0;
            app.recording = true;
            probe.start();
            line.copyItems({card}, nullptr, [&](bool ok) { copied = ok; });
            bench::runEventLoop(pasteDeadlineMs, [&] { return copied.has_value(); });
            if (copied == true)
                pasted = paste(xclip);
            copyGaps.push_back(probe.stop());
            app.recording = false;
            copyCpu.push_back(app.longestCpu);
            pastedMs.push_back(timer.nsecsElapsed() / 1e6);
        };
        // The same bytes served by xclip: the transfer alone.
        const auto reference = [&] {
            const QString source = root.path() + QStringLiteral("/pasted.png");
            QFile file(source);
            if (pasted.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pasted) != pasted.size())
                return false;
            file.close();
            const pid_t owner = bench::spawn(
                {xclip, QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), source},
                environment);
            bench::runEventLoop(5000, [&] { return !QGuiApplication::clipboard()->ownsClipboard(); });
            QElapsedTimer timer;
            timer.start();
            const QByteArray again = paste(xclip);
            referenceMs.push_back(timer.nsecsElapsed() / 1e6);
            ::kill(owner, SIGTERM);
            waitpid(owner, nullptr, 0);
            return again == pasted;
        };
        copyAndPaste();
        if (pasted.isEmpty() || !reference()) {
            std::printf("the copy or the paste failed\n");
            return 2;
        }
        ratios.push_back(pastedMs.back() / referenceMs.back());
        probe.start();
        bench::runEventLoop(int(pastedMs.back()) + 1);
        idleGaps.push_back(probe.stop());
        std::printf("round %d: pasted %.1f MB after %.0f ms (the transfer alone %.0f ms, %.2fx); longest gap "
                    "%.1f ms (idle loop %.1f ms), longest dispatch %.1f ms of CPU\n",
                    round + 1, pasted.size() / 1e6, pastedMs.back(), referenceMs.back(), ratios.back(),
                    copyGaps.back(), idleGaps.back(), copyCpu.back());
    }
    ::kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::printf("medians: pasted after %.0f ms (transfer alone %.0f ms), longest gap %.1f ms, idle loop's "
                "longest gap %.1f ms, longest dispatch %.1f ms of CPU; load average %s\n",
                bench::median(pastedMs), bench::median(referenceMs), bench::median(copyGaps),
                bench::median(idleGaps), bench::median(copyCpu), qPrintable(bench::loadAverage()));
    std::printf("pasted ÷ the transfer alone: %.2fx\n", bench::median(ratios));
    bench::result("copy_5k_jpeg_longest_main_thread_gap", bench::median(copyGaps), "ms", "<=", targetMs);
    bench::result("copy_5k_jpeg_longest_main_thread_dispatch_cpu", bench::median(copyCpu), "ms",
                  "<=", targetMs);
    return 0;
}
