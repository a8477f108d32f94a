// End to end: the real program on a private Xvfb with clipboard receiving on; xclip puts a 5K PNG on the
// clipboard and the time runs from xclip's start until the program's "Clipboard-*.png" file is in the inbox
// (written through a rename, so a file that is there is complete). Paired in each round with a floor that
// runs none of the program's code: the X transfer alone (`xclip -o` of the same target into /dev/null),
// SHA-256 of the bytes and writing them. The program's own pixel hash (decode and SHA-256 of the pixels,
// which its duplicate check needs) is printed beside it, not counted in the floor. Medians of the rounds.
// Then the main thread: in this process, on the same X server, the clipboard board and the receiver as the
// program wires them; the longest event-loop gap from xclip's start until the receiver hands the image on,
// paired in each round with the same image read the way it used to be read, through QClipboard on the main
// thread (the whole read is a gap there).
//   bench_clipboard [path to vormelic]   (default: the one built beside this benchmark)
#include "BenchSupport.h"
#include "GapProbe.h"
#include "PrivateXvfb.h"

#include "ClipboardImageReceiver.h"
#include "ImagePreparation.h"
#include "SystemPasteboard.h"
#include "Thumbnail.h"

#include <QClipboard>
#include <QMimeData>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int rounds = 7;
constexpr double gapTargetMs = 16;

// Wall time of a command run to its end with its output thrown away; < 0 on failure.
double timedRun(const QStringList &command, const QStringList &environment) {
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = bench::spawn(command, environment);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

QStringList clipboardFiles(const QString &inbox) {
    return QDir(inbox).entryList({QStringLiteral("Clipboard-*.png")}, QDir::Files);
}

} // namespace

int main(int argc, char **argv) {
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() +
                                           QStringLiteral("/../src/app/vormelic");
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (!QFileInfo(program).isExecutable() || xclip.isEmpty() || xvfb.isEmpty()) {
        std::printf("needs %s, xclip and Xvfb\n", qPrintable(program));
        return 2;
    }

    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home"), data = home + QStringLiteral("/.local/share"),
                  config = root.path() + QStringLiteral("/config"),
                  cache = root.path() + QStringLiteral("/cache"),
                  runtime = root.path() + QStringLiteral("/runtime");
    for (const QString &dir : {data, config + QStringLiteral("/vormelic"), cache, runtime})
        QDir().mkpath(dir);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile standard(config + QStringLiteral("/vormelic/standard.json"));
    standard.open(QIODevice::WriteOnly);
    standard.write(R"({"onboardingCompletedV1": true, "welcomed": true, "clipboardImagesEnabled": true})");
    standard.close();

    pid_t server = 0;
    const QString display = bench::startServer(QStringLiteral("1920x1080"), server);
    if (display.isEmpty())
        return 2;
    // This process is a client of the same X server: the main-thread probe reads the clipboard as the program
    // does.
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    raiseImageAllocationLimit();

    const QStringList environment{QStringLiteral("HOME=") + home,
                                  QStringLiteral("XDG_DATA_HOME=") + data,
                                  QStringLiteral("XDG_CONFIG_HOME=") + config,
                                  QStringLiteral("XDG_CACHE_HOME=") + cache,
                                  QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                                  QStringLiteral("DISPLAY=") + display,
                                  QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                  QStringLiteral("VORMELIC_REDUCE_MOTION=1"),
                                  QStringLiteral("PATH=/usr/bin:/bin")};
    const pid_t vormelic = bench::spawn({program}, environment);
    const QString inbox = data + QStringLiteral("/Vormelic/Screenshots");
    bench::runEventLoop(30'000, [&] { return QFileInfo::exists(inbox); });
    bench::runEventLoop(3000); // the program's start settles

    std::vector<double> arrival, floorMs, transfer, hash, write, byteHash;
    for (int round = 0; round < rounds; ++round) {
        const QString source = root.path() + QStringLiteral("/copied%1.png").arg(round);
        bench::screenshotLike(5120, 2880, round).save(source, "PNG");
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        file.close();
        const int before = int(clipboardFiles(inbox).size());

        QElapsedTimer timer;
        timer.start();
        const pid_t owner = bench::spawn({xclip, QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), QStringLiteral("image/png"),
                                          QStringLiteral("-quiet"), QStringLiteral("-i"), source},
                                         environment);
        while (clipboardFiles(inbox).size() == before && timer.elapsed() < 60'000)
            QThread::usleep(500);
        arrival.push_back(timer.nsecsElapsed() / 1e6);

        transfer.push_back(timedRun({xclip, QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                     QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")},
                                    environment));
        QElapsedTimer work;
        work.start();
        ImagePreparation::prepare(ClipboardImageReceiver::Payload::fromData(bytes), false);
        hash.push_back(work.nsecsElapsed() / 1e6);
        work.restart();
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        byteHash.push_back(work.nsecsElapsed() / 1e6);
        work.restart();
        QSaveFile out(root.path() + QStringLiteral("/written.png"));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.commit();
        write.push_back(work.nsecsElapsed() / 1e6);
        floorMs.push_back(transfer.back() + byteHash.back() + write.back());

        ::kill(owner, SIGTERM);
        waitpid(owner, nullptr, 0);
        std::printf("round %d: inbox file after %.0f ms; X transfer %.0f ms + SHA-256 %.0f ms + write "
                    "%.0f ms = %.0f ms (%.2fx); the program's pixel hash alone %.0f ms\n",
                    round + 1, arrival.back(), transfer.back(), byteHash.back(), write.back(), floorMs.back(),
                    arrival.back() / floorMs.back(), hash.back());
        bench::runEventLoop(1200); // the program reads the emptied clipboard; the next copy is a new change
    }
    ::kill(vormelic, SIGTERM);
    waitpid(vormelic, nullptr, 0);

    // The main thread while another program's screenshot comes off the clipboard, alternating the order.
    std::vector<double> gaps, oldGaps;
    bench::GapProbe probe;
    const auto copy = [&](int round) {
        return bench::spawn({xclip, QStringLiteral("-selection"), QStringLiteral("clipboard"),
                             QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-quiet"),
                             QStringLiteral("-i"), root.path() + QStringLiteral("/copied%1.png").arg(round)},
                            environment);
    };
    const auto end = [](pid_t owner) {
        ::kill(owner, SIGTERM);
        waitpid(owner, nullptr, 0);
        bench::runEventLoop(300); // the emptied clipboard is seen
    };
    for (int round = 0; round < rounds; ++round) {
        QFile file(root.path() + QStringLiteral("/copied%1.png").arg(round));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        file.close();
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == (round % 2 == 0)) {
                SystemPasteboard board;
                QByteArray got;
                ClipboardImageReceiver receiver(
                    board, [&](const QList<ClipboardImageReceiver::Payload> &payloads,
                               const ClipboardImageReceiver::Accepting &) { got = payloads.value(0).bytes; });
                receiver.start();
                probe.start();
                const pid_t owner = copy(round);
                bench::runEventLoop(30'000, [&] { return !got.isEmpty(); });
                gaps.push_back(probe.stop());
                if (got != bytes)
                    std::printf("round %d: the receiver did not hand on the copied bytes\n", round + 1);
                end(owner);
            } else {
                QClipboard *clipboard = QGuiApplication::clipboard();
                bool changed = false;
                const QMetaObject::Connection connection =
                    QObject::connect(clipboard, &QClipboard::dataChanged, [&] { changed = true; });
                const pid_t owner = copy(round);
                bench::runEventLoop(30'000, [&] { return changed && !clipboard->ownsClipboard(); });
                QObject::disconnect(connection);
                QElapsedTimer read;
                read.start();
                const QByteArray got =
                    clipboard->mimeData(QClipboard::Clipboard)->data(QStringLiteral("image/png"));
                oldGaps.push_back(read.nsecsElapsed() / 1e6);
                if (got != bytes)
                    std::printf("round %d: QClipboard did not read the copied bytes\n", round + 1);
                end(owner);
            }
        }
        std::printf(
            "round %d: longest main-thread gap %.1f ms (a read through QClipboard on the main thread: "
            "%.1f ms)\n",
            round + 1, gaps.back(), oldGaps.back());
    }
    ::kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    std::vector<double> ratios;
    for (size_t i = 0; i < arrival.size(); ++i)
        ratios.push_back(arrival[i] / floorMs[i]);
    std::printf("medians: inbox file %.0f ms; X transfer %.0f ms, pixel hash %.0f ms, write %.0f ms "
                "(SHA-256 of the bytes alone %.0f ms)\n",
                bench::median(arrival), bench::median(transfer), bench::median(hash), bench::median(write),
                bench::median(byteHash));
    std::printf(
        "main thread: longest gap %.1f ms; a read through QClipboard on the main thread %.1f ms; load "
        "average %s\n",
        bench::median(gaps), bench::median(oldGaps), qPrintable(bench::loadAverage()));
    bench::result("clipboard_to_inbox_file_vs_transfer_sha256_write", bench::median(ratios), "x", "<=", 1.5);
    bench::result("clipboard_image_longest_main_thread_gap", bench::median(gaps), "ms", "<=", gapTargetMs);
    return 0;
}
