// End to end: the real program on a private Xvfb; each 5K variant of the screenshot corpus
// (ScreenshotCorpus.h: PNG plain and tagged, 16-bit, palette, RGBA, JPEG, WebP, HEIC) is renamed into the
// inbox (an atomic arrival) and the time runs until the first frame on the X screen that shows its card (its
// mark's colour found, within a few levels, by reading the screen every few milliseconds). Paired in each
// round with vipsthumbnail making a 480-pixel thumbnail of the same file; the program and vipsthumbnail never
// run at once and their order alternates between rounds. The program runs twice: with reduced motion and with
// the default motion (the card's arrival swing). Beside it, the intake's decode work on each PNG (wall time
// and processor time of all its threads) against the one-thread decode floor (InflateFloor.h). The results
// are the medians of each variant's paired ratios; each row's result is its worst variant.
//   bench_arrival [path to vormelic] [rounds]   (default: the one built beside this benchmark, 3 rounds)
#include "BenchSupport.h"
#include "InflateFloor.h"
#include "PrivateXvfb.h"
#include "ScreenshotCorpus.h"

#include "ImageFile.h"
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

#include <QColorSpace>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int defaultRounds = 3;
constexpr int settleMs = 1500;
constexpr int panelRows = 240;
// A card's mark is found within this many levels a channel (lossy formats, scaling, colour conversion).
constexpr int markTolerance = 8;
// Mark colours, one per arrival in turn: more than the shelf holds (at most 12 cards), each far enough from
// the others.
constexpr int markColours = 13;

using ScreenshotCorpus::Variant;

// Blue 230 lies far from the six levels of the palette variant, whose marks come out quantised (to blue 255):
// a palette card never answers for another card's mark, nor another card for its.
QRgb markColour(int arrival) {
    return qRgb(250, 10 + (arrival % markColours) * 18, 230);
}

// Processor time of the whole process (every thread), in milliseconds.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

bool near(quint32 pixel, QRgb colour) {
    return std::abs(int(qRed(pixel)) - qRed(colour)) <= markTolerance &&
           std::abs(int(qGreen(pixel)) - qGreen(colour)) <= markTolerance &&
           std::abs(int(qBlue(pixel)) - qBlue(colour)) <= markTolerance;
}

// Whether at least `minimum` pixels of the top band of the screen have this colour.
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
        if (near(pixels[i], colour))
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

    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : defaultRounds;
    const QString inbox = data + QStringLiteral("/Vormelic/Screenshots");
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const xcb_window_t screenRoot = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::printf("load average at start %s\n", qPrintable(bench::loadAverage()));

    struct Figures {
        std::vector<double> arrival, vips, ratio;
    };
    std::map<std::pair<bool, Variant>, Figures> figures; // (motion, variant)
    struct Work {
        std::vector<double> wall, cpu, floor, cpuRatio;
    };
    std::map<Variant, Work> work;
    int arrivals = 0;
    for (const bool motion : {false, true}) {
        QStringList environment{QStringLiteral("HOME=") + home,
                                QStringLiteral("XDG_DATA_HOME=") + data,
                                QStringLiteral("XDG_CONFIG_HOME=") + config,
                                QStringLiteral("XDG_CACHE_HOME=") + cache,
                                QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                                QStringLiteral("DISPLAY=") + display,
                                QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                QStringLiteral("PATH=/usr/bin:/bin")};
        if (!motion)
            environment << QStringLiteral("VORMELIC_REDUCE_MOTION=1");
        const pid_t vormelic = bench::spawn({program}, environment);
        bench::runEventLoop(30'000, [&] { return QFileInfo::exists(inbox); });
        bench::runEventLoop(3000); // the watcher's first look and the program's start settle

        for (int round = 0; round < rounds; ++round) {
            // Every variant of this round's picture, each with a mark of its own and one pixel apart (so that
            // none is a duplicate of another), made before anything is timed.
            const QImage base = ScreenshotCorpus::desktop(ScreenshotCorpus::fiveK, quint32(round + 1));
            const std::vector<Variant> &variants = ScreenshotCorpus::variants();
            std::vector<QByteArray> bytes(variants.size());
            std::vector<QRgb> colours(variants.size()), expected(variants.size());
            // Forwards and backwards in alternate rounds; the mark colours go in arrival order.
            std::vector<size_t> order(variants.size());
            for (size_t v = 0; v < order.size(); ++v)
                order[v] = round % 2 ? order.size() - 1 - v : v;
            for (const size_t v : order)
                colours[v] = markColour(arrivals++);
            std::vector<std::thread> encoders;
            for (size_t v = 0; v < variants.size(); ++v) {
                encoders.emplace_back([&, v] {
                    QImage picture = base;
                    ScreenshotCorpus::markDesktop(picture, QColor(colours[v]));
                    picture.setPixel(int(v) + 1, 1, qRgb(int(v) * 20, round * 30, motion ? 9 : 3));
                    bytes[v] = ScreenshotCorpus::encode(picture, variants[v]);
                    // The mark as the card shows it: decoded, and for a Display P3 file converted to sRGB.
                    Result<QImage> decoded = readImageData(bytes[v]);
                    if (!decoded)
                        return;
                    QImage shown = decoded.value();
                    if (variants[v] == Variant::pngIccP3) {
                        shown = shown.convertToFormat(QImage::Format_RGB32);
                        shown.convertToColorSpace(QColorSpace::SRgb);
                    }
                    expected[v] = shown.pixel(ScreenshotCorpus::markCentre(shown.size()));
                });
            }
            for (std::thread &encoder : encoders)
                encoder.join();

            for (const size_t v : order) {
                const Variant variant = variants[v];
                if (bytes[v].isEmpty())
                    continue;
                const QString name = QStringLiteral("%1-%2-%3.%4")
                                         .arg(QLatin1String(ScreenshotCorpus::name(variant)))
                                         .arg(motion ? QStringLiteral("motion") : QStringLiteral("still"))
                                         .arg(round)
                                         .arg(QLatin1String(ScreenshotCorpus::suffix(variant)));
                const QString staged = inbox + QStringLiteral("/.") + name;
                const QString landed = inbox + QStringLiteral("/") + name;
                QFile file(staged);
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes[v]) != bytes[v].size())
                    return 2;
                file.close();

                // The program and vipsthumbnail never run at the same time: each starts after a pause that
                // lets the other's work (the card's arrival animation) end, and their order alternates.
                double vipsMs = -1;
                const auto runVips = [&](const QString &path) {
                    bench::runEventLoop(settleMs);
                    vipsMs =
                        bench::runChild({vips, path, QStringLiteral("-s"), QStringLiteral("480"),
                                         QStringLiteral("-o"), root.path() + QStringLiteral("/vips.png")})
                            .ms;
                };
                if (round % 2 == 1)
                    runVips(staged);
                bench::runEventLoop(settleMs);
                QElapsedTimer timer;
                timer.start();
                QFile::rename(staged, landed);
                bool seen = false;
                while (!(seen = onScreen(connection, screenRoot, 1920, expected[v])) &&
                       timer.elapsed() < 60'000)
                    QThread::msleep(2);
                const double arrivalMs = seen ? timer.nsecsElapsed() / 1e6 : -1;
                if (round % 2 == 0)
                    runVips(landed);
                Figures &f = figures[{motion, variant}];
                if (arrivalMs > 0 && vipsMs > 0) {
                    f.arrival.push_back(arrivalMs);
                    f.vips.push_back(vipsMs);
                    f.ratio.push_back(arrivalMs / vipsMs);
                }
                std::printf("%s %d %-14s card painted after %.0f ms%s; vipsthumbnail %.0f ms\n",
                            motion ? "motion" : "still ", round + 1, ScreenshotCorpus::name(variant),
                            arrivalMs, seen ? "" : " (never seen)", vipsMs);

                if (motion || !ScreenshotCorpus::isPng(variant))
                    continue;
                // The intake's decode work on this file with the program idle: wall time on this thread,
                // processor time of all its threads, and the one-thread decode floor.
                bench::runEventLoop(settleMs);
                const bench::DecodeFloor floor = bench::decodeFloor(bytes[v]);
                const double cpuBefore = processCpuMs();
                QElapsedTimer decode;
                decode.start();
                ImagePreparation::prepare(
                    ClipboardImageReceiver::Payload::fromFile(QUrl::fromLocalFile(landed)), false,
                    Line::thumbnailPixels, ReceivedPixels::imagePixels);
                Work &w = work[variant];
                w.wall.push_back(decode.nsecsElapsed() / 1e6);
                w.cpu.push_back(processCpuMs() - cpuBefore);
                w.floor.push_back(floor.cpuMs);
                if (floor.cpuMs > 0)
                    w.cpuRatio.push_back(w.cpu.back() / floor.cpuMs);
            }
        }
        ::kill(vormelic, SIGTERM);
        waitpid(vormelic, nullptr, 0);
    }
    xcb_disconnect(connection);
    ::kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    std::printf("medians (ms); load average now %s\n", qPrintable(bench::loadAverage()));
    std::printf("%-7s %-14s %8s %8s %8s\n", "motion", "variant", "card", "vips", "ratio");
    double worstStill = -1, worstMotion = -1;
    const char *worstStillName = "-", *worstMotionName = "-";
    for (const auto &[key, f] : figures) {
        const double ratio = bench::median(f.ratio);
        std::printf("%-7s %-14s %8.0f %8.0f %8.2f\n", key.first ? "on" : "off",
                    ScreenshotCorpus::name(key.second), bench::median(f.arrival), bench::median(f.vips),
                    ratio);
        double &worst = key.first ? worstMotion : worstStill;
        if (ratio > worst) {
            worst = ratio;
            (key.first ? worstMotionName : worstStillName) = ScreenshotCorpus::name(key.second);
        }
    }
    std::printf("%-14s %10s %10s %10s %10s\n", "decode work", "wall", "cpu", "floor cpu", "cpu/floor");
    double worstWork = -1;
    const char *worstWorkName = "-";
    for (const auto &[variant, w] : work) {
        const double ratio = bench::median(w.cpuRatio);
        std::printf("%-14s %10.0f %10.0f %10.0f %10.2f\n", ScreenshotCorpus::name(variant),
                    bench::median(w.wall), bench::median(w.cpu), bench::median(w.floor), ratio);
        if (ratio > worstWork) {
            worstWork = ratio;
            worstWorkName = ScreenshotCorpus::name(variant);
        }
    }
    // Medians of the paired ratios of each variant's rounds; each row its worst variant.
    std::printf("worst variants: motion off %s, motion on %s, decode work %s\n", worstStillName,
                worstMotionName, worstWorkName);
    bench::result("arrival_5k_to_painted_card_vs_vipsthumbnail_reduced_motion", worstStill, "x", "<=", 1.0);
    bench::result("arrival_5k_to_painted_card_vs_vipsthumbnail_default_motion", worstMotion, "x", "<=", 1.0);
    bench::result("arrival_5k_preparation_cpu_vs_one_thread_decode_floor", worstWork, "x", "<=", 1.3);
    return 0;
}
