// End to end: the real program on a private Xvfb; a 5K PNG is renamed into the inbox (an atomic arrival) and
// the time runs until the first frame on the X screen that shows its card (its photo's colour found by
// reading the screen every few milliseconds). Paired in each round with vipsthumbnail making a 480-pixel
// thumbnail of the same file, and with the intake's decode work (decode once, hash, thumbnail) beside the
// in-process inflate floor of the file (zlib alone). The program and vipsthumbnail never run at once; their
// order alternates between rounds. The results are the medians of the rounds' paired ratios.
//   bench_arrival [path to vormelic]   (default: the one built beside this benchmark)
#include "BenchSupport.h"
#include "InflateFloor.h"
#include "PrivateXvfb.h"

#include "ImagePreparation.h"
#include "Line.h"
#include "ScreenshotIntake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <zlib.h>

namespace {

constexpr int rounds = 7;
constexpr int settleMs = 1500;
constexpr int panelRows = 240;

// Whether at least `minimum` pixels of the top band of the screen have this colour.
// Processor time of the whole process (every thread), in milliseconds.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

bool onScreen(xcb_connection_t *connection, xcb_window_t root, int width, QRgb colour, int minimum = 200) {
    xcb_get_image_cookie_t cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, uint16_t(width), panelRows, ~0u);
    xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(reply));
    const int count = xcb_get_image_data_length(reply) / 4;
    int found = 0;
    for (int i = 0; i < count && found < minimum; ++i)
        if ((pixels[i] & 0xffffff) == (colour & 0xffffff))
            ++found;
    free(reply);
    return found >= minimum;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/vormelic");
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (!QFileInfo(program).isExecutable() || vips.isEmpty() || xvfb.isEmpty()) {
        std::printf("needs %s, vipsthumbnail (libvips-tools) and Xvfb\n", qPrintable(program));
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
    standard.write(R"({"onboardingCompletedV1": true, "welcomed": true})");
    standard.close();

    pid_t server = 0;
    const QString display = bench::startServer(QStringLiteral("1920x1080"), server);
    if (display.isEmpty())
        return 2;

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

    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const xcb_window_t screenRoot = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bench::runEventLoop(30'000, [&] { return QFileInfo::exists(inbox); });
    bench::runEventLoop(3000); // the watcher's first look and the program's start settle

    std::vector<double> arrival, vipsMs, decode, decodeCpu, inflate, arrivalRatio, decodeRatio, freshBitmap;
    for (int round = 0; round < rounds; ++round) {
        const QRgb colour = qRgb(250, 20 + round * 30, 200);
        const QString staged = inbox + QStringLiteral("/.arrival%1.png").arg(round);
        const QString landed = inbox + QStringLiteral("/Arrival %1.png").arg(round);
        bench::screenshotLike(5120, 2880, round, QColor(colour)).save(staged, "PNG");
        QFile file(staged);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        file.close();

        // The program and vipsthumbnail never run at the same time: each starts after a pause that lets the
        // other's work (the card's arrival animation) end, and their order alternates between rounds.
        const auto runVips = [&](const QString &path) {
            bench::runEventLoop(settleMs);
            vipsMs.push_back(
                bench::runChild({vips, path, QStringLiteral("-s"), QStringLiteral("480"),
                                 QStringLiteral("-o"), root.path() + QStringLiteral("/vips.png")})
                    .ms);
        };
        if (round % 2 == 1)
            runVips(staged);
        bench::runEventLoop(settleMs);
        QElapsedTimer timer;
        timer.start();
        QFile::rename(staged, landed);
        while (!onScreen(connection, screenRoot, 1920, colour) && timer.elapsed() < 60'000)
            QThread::msleep(2);
        arrival.push_back(timer.nsecsElapsed() / 1e6);
        if (round % 2 == 0)
            runVips(landed);

        bench::runEventLoop(settleMs);
        inflate.push_back(bench::inflateMs(bytes));
        // The decode work is the wall time of the preparation on this thread; its threads' processor time
        // is reported beside it.
        const double cpuBefore = processCpuMs();
        QElapsedTimer work;
        work.start();
        ImagePreparation::prepare(ClipboardImageReceiver::Payload::fromFile(QUrl::fromLocalFile(landed)),
                                  false, Line::thumbnailPixels, ReceivedPixels::imagePixels);
        decode.push_back(work.nsecsElapsed() / 1e6);
        decodeCpu.push_back(processCpuMs() - cpuBefore);
        // What the kept image alone costs before any decoding: a fresh bitmap of its size (a 5K screenshot's
        // is reduced to 2560 x 1440), written once. On a virtual machine every page fault is dear.
        QElapsedTimer bitmap;
        bitmap.start();
        QImage fresh(2560, 1440, QImage::Format_ARGB32_Premultiplied);
        fresh.fill(0);
        freshBitmap.push_back(bitmap.nsecsElapsed() / 1e6);
        arrivalRatio.push_back(arrival.back() / vipsMs.back());
        decodeRatio.push_back(decode.back() / inflate.back());
        std::printf(
            "round %d: card painted after %.0f ms; vipsthumbnail %.0f ms; decode work %.0f ms (processor "
            "time of all its threads %.0f ms), inflate floor %.0f ms\n",
            round + 1, arrival.back(), vipsMs.back(), decode.back(), decodeCpu.back(), inflate.back());
    }
    ::kill(vormelic, SIGTERM);
    waitpid(vormelic, nullptr, 0);
    xcb_disconnect(connection);
    ::kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    const double a = bench::median(arrival), v = bench::median(vipsMs), d = bench::median(decode),
                 f = bench::median(inflate);
    std::printf("medians: arrival %.0f ms, vipsthumbnail %.0f ms, decode work %.0f ms (processor time %.0f "
                "ms), inflate floor %.0f ms, a fresh 2560 x 1440 bitmap written once %.0f ms\n",
                a, v, d, bench::median(decodeCpu), f, bench::median(freshBitmap));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average now %s", load.readAll().constData());
    // Medians of the paired ratios of each round.
    bench::result("arrival_to_painted_card_vs_vipsthumbnail", bench::median(arrivalRatio), "x", "<=", 1.0);
    bench::result("decode_work_vs_inflate_floor", bench::median(decodeRatio), "x", "<=", 1.2);
    return 0;
}
