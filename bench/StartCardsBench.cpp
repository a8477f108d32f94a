// Start of the real program with 50 stored 5K cards against an empty start, from exec to the end of its
// start (status item shown, the last start step logged), each on a private Xvfb with openbox and a tray
// host. The two sessions start in turn, the order alternating between rounds; the figure is the median of
// the rounds' ratios.
//   bench_start_cards [rounds, default 7]
#include "BenchSupport.h"
#include "E2eSession.h"
#include "StoredRecords.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int cards = 50;
constexpr double ratioTarget = 1.5;

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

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
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    E2eSession::Options options;
    options.trayHost = true;
    options.startPollMs = 2;
    E2eSession empty(options);
    E2eSession full(options);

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

    if (!empty.startDesktop() || !full.startDesktop()) {
        std::fprintf(stderr, "desktop: %s %s\n", qPrintable(empty.error()), qPrintable(full.error()));
        return 1;
    }
    // A first start of each, untimed: the program's copy and the file caches warm up.
    if (timedStart(empty) < 0 || timedStart(full) < 0)
        return 1;
    std::vector<double> emptyMs, fullMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        double e = 0, f = 0;
        if (round % 2 == 0) {
            e = timedStart(empty);
            f = timedStart(full);
        } else {
            f = timedStart(full);
            e = timedStart(empty);
        }
        if (e < 0 || f < 0)
            return 1;
        std::printf("round %d: empty %.0f ms, %d 5K cards %.0f ms (%.2fx)\n", round + 1, e, cards, f, f / e);
        emptyMs.push_back(e);
        fullMs.push_back(f);
        ratios.push_back(f / e);
    }
    std::printf("medians: empty start %.0f ms, with %d 5K cards %.0f ms\n", bench::median(emptyMs), cards,
                bench::median(fullMs));
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    bench::result("start-50-5k-cards-vs-empty", bench::median(ratios), "x", "<=", ratioTarget);
    return 0;
}
