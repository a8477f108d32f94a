// Start of the real program, from exec to the end of its start (status item shown, the last start step
// logged), each on a private Xvfb with openbox and a tray host: with 50 stored 5K cards, and with a watched
// folder of 10,000 files, each against an empty start. The sessions start in turn, the order rotating
// between rounds; the figures are the medians of the rounds' ratios.
//   bench_program_start [rounds, default 7]
#include "BenchSupport.h"
#include "E2eSession.h"
#include "StoredRecords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int cards = 50;
constexpr int watchedFiles = 10000;
constexpr double cardsRatioTarget = 1.5;
constexpr double folderRatioTarget = 1.1;

// Milliseconds from exec to the last start step; negative on failure.
double timedStart(E2eSession &session) {
    QElapsedTimer timer;
    timer.start();
    if (!session.startProgram()) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(session.error()));
        return -1;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    session.stopProgram();
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));

    E2eSession::Options options;
    options.trayHost = true;
    options.startPollMs = 2;
    E2eSession empty(options);
    E2eSession full(options);
    E2eSession watched(options);

    // The full session's inbox holds 50 5K screenshots, and its stored library hangs them as cards.
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(QStringLiteral("5k.png"));
    if (!bench::screenshotLike(5120, 2880).save(picture, "PNG")) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    QDir().mkpath(full.inbox());
    QList<StoredShot> shots;
    const QDateTime collected = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < cards; ++i) {
        const QString path = full.inbox() + QStringLiteral("/Screenshot %1.png").arg(i, 2, 10, QChar(u'0'));
        if (!QFile::copy(picture, path)) {
            std::fprintf(stderr, "cannot copy the picture\n");
            return 1;
        }
        shots << StoredShot{QUuid::createUuid(), QUrl::fromLocalFile(path), false, collected.addSecs(i), {}};
    }
    full.setSetting(
        QStringLiteral("libraryV2"),
        QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(Library{shots, {}}.encode().toBase64())}});

    // The watched session's folder holds 10,000 small screenshots, all older than the program's start.
    const QString folder = watched.home() + QStringLiteral("/Pictures/Screenshots");
    QDir().mkpath(folder);
    const QByteArray smallPng = [] {
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    for (int i = 0; i < watchedFiles; ++i) {
        QFile file(folder + QStringLiteral("/Screenshot %1.png").arg(i, 5, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(smallPng) != smallPng.size()) {
            std::fprintf(stderr, "cannot write the watched folder\n");
            return 1;
        }
    }
    watched.setSetting(QStringLiteral("screenshotFolders"), QJsonArray{folder});

    if (!empty.startDesktop() || !full.startDesktop() || !watched.startDesktop()) {
        std::fprintf(stderr, "desktop: %s %s %s\n", qPrintable(empty.error()), qPrintable(full.error()),
                     qPrintable(watched.error()));
        return 1;
    }
    // A first start of each, untimed: the program's copy and the file caches warm up.
    if (timedStart(empty) < 0 || timedStart(full) < 0 || timedStart(watched) < 0)
        return 1;
    std::vector<double> emptyMs, fullMs, watchedMs, cardRatios, folderRatios;
    for (int round = 0; round < rounds; ++round) {
        double ms[3] = {0, 0, 0};
        E2eSession *sessions[3] = {&empty, &full, &watched};
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            ms[which] = timedStart(*sessions[which]);
            if (ms[which] < 0)
                return 1;
        }
        std::printf(
            "round %d: empty %.0f ms, %d 5K cards %.0f ms (%.2fx), watched folder of %d files %.0f ms "
            "(%.2fx)\n",
            round + 1, ms[0], cards, ms[1], ms[1] / ms[0], watchedFiles, ms[2], ms[2] / ms[0]);
        emptyMs.push_back(ms[0]);
        fullMs.push_back(ms[1]);
        watchedMs.push_back(ms[2]);
        cardRatios.push_back(ms[1] / ms[0]);
        folderRatios.push_back(ms[2] / ms[0]);
    }
    std::printf("medians: empty start %.0f ms, with %d 5K cards %.0f ms, with a watched folder of %d files "
                "%.0f ms\n",
                bench::median(emptyMs), cards, bench::median(fullMs), watchedFiles, bench::median(watchedMs));
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    bench::result("start-50-5k-cards-vs-empty", bench::median(cardRatios), "x", "<=", cardsRatioTarget);
    bench::result("start-10000-file-folder-vs-empty", bench::median(folderRatios), "x",
                  "<=", folderRatioTarget);
    return 0;
}
