// Start of the real program as the user sees it, each on a private Xvfb with openbox and a tray host
// (trayer). The clock starts at exec and stops when the status item's icon is embedded in the tray host and
// every card the shelf shows is on the screen (the bench presses the show-shelf key, Ctrl+Alt+T, the moment
// the icon is there); the pixels are read from the X server, each card known by its picture's centre colour.
// After that the program's CPU time is followed until it is quiet (under 10 % of a core for a second): the
// start's CPU, and how long it stayed busy after its tray icon showed.
//
// Sessions: empty; 50 stored 5K cards with the thumbnail cache emptied before the start (first start) and
// kept (later starts); an inbox of 10,000 files that arrived while the program was not running (each start
// finds them so: the store is rewritten before every start); a watched folder of 10,000 older files. The
// sessions start in turn, the order rotating between rounds; the figures are the medians of the rounds'
// ratios to the empty start of the same round.
//   bench_program_start [rounds, default 5]
#include "BenchSupport.h"
#include "E2eSession.h"
#include "InflateFloor.h"
#include "StoredRecords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr int cards = 50;
constexpr int inboxFiles = 10000;
constexpr int watchedFiles = 10000;
constexpr QSize pictureSize(5120, 2880);
constexpr double firstStartTarget = 1.5;
constexpr double laterStartTarget = 1.2;
constexpr double cachedCpuTarget = 1.5;
constexpr double inboxTrayTarget = 1.2;
constexpr double inboxBusyTarget = 1000; // ms after the tray icon showed
constexpr double folderTarget = 1.1;
constexpr int pollMs = 5;
constexpr int quietWindowMs = 1000; // busy ends when a second passes with under 10 % of a core used
constexpr double quietShare = 0.10;
constexpr int givesUpMs = 60000;
constexpr int shelfStrip = 260; // the top of the screen where the tray host and the shelf lie

// The colour at the centre of card picture i: far apart from each other, and from the shelf's own colours.
QColor centreColour(int i) {
    return QColor::fromHsv((i * 360 / cards) % 360, 255, i % 2 ? 255 : 190);
}

// The X server of a session, read directly: no helper process between polls.
class ScreenProbe {
public:
    explicit ScreenProbe(const QString &display) {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~ScreenProbe() { xcb_disconnect(m_connection); }
    bool ok() const { return m_screen != nullptr; }

    // Every window in the tree of the trayer's window (found by its process id), counted.
    int trayWindows(qint64 trayPid) {
        if (!m_trayWindow)
            m_trayWindow = windowOf(m_screen->root, trayPid);
        return m_trayWindow ? descendants(m_trayWindow) : -1;
    }

    // How many of the card colours cover a good patch of the shelf's strip.
    int cardsShown() {
        const int width = m_screen->width_in_pixels;
        const auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, 0,
                                          quint16(width), shelfStrip, ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply)
            return 0;
        const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(reply.get()));
        const int stride = xcb_get_image_data_length(reply.get()) / 4 / shelfStrip;
        int counts[cards] = {};
        for (int y = 0; y < shelfStrip; y += 2)
            for (int x = 0; x < width; x += 2) {
                const quint32 p = pixels[y * stride + x];
                const int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
                for (int i = 0; i < cards; ++i) {
                    const QRgb c = m_colours[i];
                    if (std::abs(qRed(c) - r) <= 6 && std::abs(qGreen(c) - g) <= 6 &&
                        std::abs(qBlue(c) - b) <= 6) {
                        ++counts[i];
                        break;
                    }
                }
            }
        int shown = 0;
        for (int count : counts)
            shown += count >= 60;
        return shown;
    }

private:
    xcb_window_t windowOf(xcb_window_t window, qint64 pid) {
        if (pidOf(window) == pid)
            return window;
        for (xcb_window_t child : children(window))
            if (const xcb_window_t found = windowOf(child, pid))
                return found;
        return 0;
    }
    qint64 pidOf(xcb_window_t window) {
        static const xcb_atom_t atom = [this] {
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
                xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 11, "_NET_WM_PID"),
                                      nullptr),
                &std::free);
            return reply ? reply->atom : xcb_atom_t(XCB_NONE);
        }();
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) < 4)
            return 0;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    }
    QList<xcb_window_t> children(xcb_window_t window) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
        if (!reply)
            return {};
        const xcb_window_t *list = xcb_query_tree_children(reply.get());
        return QList<xcb_window_t>(list, list + xcb_query_tree_children_length(reply.get()));
    }
    int descendants(xcb_window_t window) {
        int count = 0;
        for (xcb_window_t child : children(window))
            count += 1 + descendants(child);
        return count;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    xcb_window_t m_trayWindow = 0;
    QRgb m_colours[cards] = {};

public:
    void learnColours() {
        for (int i = 0; i < cards; ++i)
            m_colours[i] = centreColour(i).rgb();
    }
};

// CPU time of a process (user and system, all threads) in milliseconds; negative once it is gone.
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Follows a process's CPU time until a whole window passes in which it used under quietShare of a core;
// returns when it was last busy, on the timer's clock.
double waitQuiet(qint64 pid, const QElapsedTimer &timer) {
    struct Sample {
        double at;
        double cpu;
    };
    QList<Sample> samples{{timer.nsecsElapsed() / 1e6, cpuMs(pid)}};
    double busyUntil = samples.first().at;
    while (timer.elapsed() < givesUpMs) {
        QThread::msleep(50);
        const Sample now{timer.nsecsElapsed() / 1e6, cpuMs(pid)};
        samples << now;
        // The oldest sample within the last window.
        qsizetype first = samples.size() - 1;
        while (first > 0 && now.at - samples[first - 1].at <= quietWindowMs)
            --first;
        const double window = now.at - samples[first].at;
        if (now.cpu - samples[first].cpu > quietShare * std::max(window, 50.0))
            busyUntil = now.at;
        else if (now.at - busyUntil >= quietWindowMs)
            break;
    }
    return busyUntil;
}

struct Start {
    double trayMs = -1;  // exec to the icon in the tray
    double shownMs = -1; // exec to the icon and every card on the screen
    double busyMs = -1;  // exec to the last moment the program was busy
    double cpuMs = -1;   // CPU of the start, up to then
};

// One start of the program in a session; `shelfCards` is how many cards its shelf shows.
Start timedStart(E2eSession &session, ScreenProbe &probe, int shelfCards) {
    const int trayBefore = probe.trayWindows(session.trayHostPid());
    QElapsedTimer timer;
    timer.start();
    Start start;
    if (!session.startProgram()) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(session.error()));
        return {};
    }
    const qint64 pid = session.programPid();
    while (timer.elapsed() < givesUpMs) {
        if (start.trayMs < 0 && probe.trayWindows(session.trayHostPid()) > trayBefore) {
            start.trayMs = timer.nsecsElapsed() / 1e6;
            // The user asks for the shelf as soon as the program is there: its show-shelf key.
            if (shelfCards > 0)
                session.key(QStringLiteral("ctrl+alt+t"));
        }
        if (start.trayMs >= 0 && (shelfCards == 0 || probe.cardsShown() >= shelfCards)) {
            start.shownMs = timer.nsecsElapsed() / 1e6;
            break;
        }
        QThread::msleep(pollMs);
    }
    const double busyUntil = waitQuiet(pid, timer);
    start.busyMs = busyUntil;
    start.cpuMs = cpuMs(pid);
    session.stopProgram();
    if (start.shownMs < 0)
        std::fprintf(stderr, "the start was not seen in time (tray %.0f ms)\n", start.trayMs);
    return start;
}

// The pictures: screenshot-like 5K images, each with its own centre colour, made on a few threads.
bool writePictures(const QString &folder) {
    QDir().mkpath(folder);
    std::vector<std::thread> threads;
    std::atomic<bool> ok{true};
    const int workers = std::max(1, std::min(6, QThread::idealThreadCount()));
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (int i = w; i < cards; i += workers) {
                const QString path = folder + QStringLiteral("/Screenshot %1.png").arg(i, 2, 10, QChar(u'0'));
                if (!bench::screenshotLike(pictureSize.width(), pictureSize.height(), i, centreColour(i))
                         .save(path, "PNG"))
                    ok = false;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    return ok;
}

// The one-thread decode floor of each picture (InflateFloor.h, processor time of a full decode), in the
// pictures' order (the last is the newest card); empty when a picture cannot be read.
std::vector<double> decodeFloorsMs(const QString &folder) {
    std::vector<double> floors;
    for (int i = 0; i < cards; ++i) {
        QFile file(folder + QStringLiteral("/Screenshot %1.png").arg(i, 2, 10, QChar(u'0')));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const bench::DecodeFloor floor = bench::decodeFloor(file.readAll());
        if (floor.cpuMs < 0)
            return {};
        floors.push_back(floor.cpuMs);
    }
    return floors;
}

// The least time `pictures` full decodes take spread over every core without any loss: their sum over the
// cores, but never less than the longest one (a picture is decoded on one thread).
double spreadMs(const std::vector<double> &pictures) {
    double sum = 0, longest = 0;
    for (const double ms : pictures) {
        sum += ms;
        longest = std::max(longest, ms);
    }
    return std::max(longest, sum / std::max(1, QThread::idealThreadCount()));
}

QByteArray smallPng() {
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFiles(const QString &folder, int count, const QByteArray &png) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/Screenshot %1.png").arg(i, 5, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it comes, also into a file
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));
    std::printf("pictures: simple screenshot-like %dx%d PNGs made here (gradient, text, blocks)\n",
                pictureSize.width(), pictureSize.height());

    E2eSession::Options options;
    options.trayHost = true;
    options.startPollMs = 2;
    E2eSession empty(options);
    E2eSession full(options);
    E2eSession inbox(options);
    E2eSession watched(options);

    // 50 stored cards, their files in the inbox.
    if (!writePictures(full.inbox())) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    const std::vector<double> floors = decodeFloorsMs(full.inbox());
    QList<StoredShot> shots;
    const QDateTime collected = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < cards; ++i)
        shots << StoredShot{
            QUuid::createUuid(),
            QUrl::fromLocalFile(full.inbox() +
                                QStringLiteral("/Screenshot %1.png").arg(i, 2, 10, QChar(u'0'))),
            false,
            collected.addSecs(i),
            {}};
    full.setSetting(
        QStringLiteral("libraryV2"),
        QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(Library{shots, {}}.encode().toBase64())}});
    const QString thumbnails = full.scratchFile(QStringLiteral("cache/vormelic/thumbnails"));

    // 10,000 files in the inbox that no start has seen (the store holds no library and no handled names).
    const QByteArray png = smallPng();
    if (!writeFiles(inbox.inbox(), inboxFiles, png)) {
        std::fprintf(stderr, "cannot write the inbox\n");
        return 1;
    }
    // A watched folder of 10,000 screenshots, all older than the program's start.
    const QString folder = watched.home() + QStringLiteral("/Pictures/Screenshots");
    if (!writeFiles(folder, watchedFiles, png)) {
        std::fprintf(stderr, "cannot write the watched folder\n");
        return 1;
    }
    watched.setSetting(QStringLiteral("screenshotFolders"), QJsonArray{folder});

    if (!empty.startDesktop() || !full.startDesktop() || !inbox.startDesktop() || !watched.startDesktop()) {
        std::fprintf(stderr, "desktop: %s %s %s %s\n", qPrintable(empty.error()), qPrintable(full.error()),
                     qPrintable(inbox.error()), qPrintable(watched.error()));
        return 1;
    }
    const auto probeOf = [](E2eSession &session) {
        auto probe = std::make_unique<ScreenProbe>(session.environment().value(QStringLiteral("DISPLAY")));
        probe->learnColours();
        return probe;
    };
    auto emptyProbe = probeOf(empty), fullProbe = probeOf(full), inboxProbe = probeOf(inbox),
         watchedProbe = probeOf(watched);
    if (!emptyProbe->ok() || !fullProbe->ok() || !inboxProbe->ok() || !watchedProbe->ok() ||
        !E2eSession::waitUntil([&] { return emptyProbe->trayWindows(empty.trayHostPid()) >= 0; })) {
        std::fprintf(stderr, "cannot read the X servers or find the tray host\n");
        return 1;
    }

    // A first start of each, untimed: the program's copy and the file caches warm up, and the full
    // session's shelf shows how many cards it holds.
    if (!empty.startProgram() || !full.startProgram() || !inbox.startProgram() || !watched.startProgram())
        return 1;
    int shelfCards = 0;
    QElapsedTimer settle;
    settle.start();
    if (!E2eSession::waitUntil([&] { return !full.trayIcon().isNull(); }, givesUpMs)) {
        std::fprintf(stderr, "no tray icon\n");
        return 1;
    }
    // xdotool's first key on a new X server changes the keymap, and the program grabs its keys again: a key
    // pressed meanwhile is lost. Pressed again until the shelf shows.
    for (int attempt = 0; attempt < 5 && fullProbe->cardsShown() == 0; ++attempt) {
        full.key(QStringLiteral("ctrl+alt+t"));
        E2eSession::waitUntil([&] { return fullProbe->cardsShown() > 0; }, 3000, 50);
    }
    qint64 lastChange = 0;
    while (settle.elapsed() < givesUpMs && settle.elapsed() - lastChange < 3000) {
        const int shown = fullProbe->cardsShown();
        if (shown != shelfCards) {
            shelfCards = shown;
            lastChange = settle.elapsed();
        }
        QThread::msleep(50);
    }
    // Every picture decoded and kept before the timed starts.
    waitQuiet(full.programPid(), settle);
    for (E2eSession *session : {&empty, &full, &inbox, &watched})
        session->stopProgram();
    std::printf("the shelf shows %d of the %d stored cards\n", shelfCards, cards);
    // The floor of a first start: the shown cards' pictures (the newest) fully decoded, spread over every
    // core; and of its whole decoding, every picture so.
    const double shownFloorMs =
        floors.empty()
            ? -1
            : spreadMs(std::vector<double>(floors.end() - std::min(shelfCards, cards), floors.end()));
    std::printf("decode floor over %d cores: the %d shown cards %.0f ms, all %d pictures %.0f ms\n",
                QThread::idealThreadCount(), shelfCards, shownFloorMs, cards,
                floors.empty() ? -1 : spreadMs(floors));

    if (shelfCards == 0) {
        std::fprintf(stderr, "no card was seen on the shelf\n");
        return 1;
    }

    enum Kind { Empty, First, Later, Inbox, Watched, Kinds };
    const char *names[Kinds] = {"empty", "50 cards, first start", "50 cards, later start",
                                "10,000 inbox files", "watched folder of 10,000"};
    std::vector<double> floorRatios, firstRatios, laterRatios, cpuRatios, inboxRatios, inboxBusy,
        folderRatios;
    for (int round = 0; round < rounds; ++round) {
        Start starts[Kinds];
        for (int k = 0; k < Kinds; ++k) {
            const int which = (round + k) % Kinds;
            switch (which) {
            case Empty:
                starts[which] = timedStart(empty, *emptyProbe, 0);
                break;
            case First:
                QDir(thumbnails).removeRecursively();
                starts[which] = timedStart(full, *fullProbe, shelfCards);
                break;
            case Later:
                starts[which] = timedStart(full, *fullProbe, shelfCards);
                break;
            case Inbox:
                starts[which] = timedStart(inbox, *inboxProbe, 0);
                break;
            case Watched:
                starts[which] = timedStart(watched, *watchedProbe, 0);
                break;
            }
            if (starts[which].shownMs < 0)
                return 1;
        }
        // Every start ends quiet, its pictures kept: a later start reads what the start before it kept.
        std::printf("round %d:", round + 1);
        for (int k = 0; k < Kinds; ++k)
            std::printf(" %s %.0f ms (tray %.0f, busy %.0f, cpu %.0f);", names[k], starts[k].shownMs,
                        starts[k].trayMs, starts[k].busyMs, starts[k].cpuMs);
        std::printf("\n");
        const Start &e = starts[Empty];
        floorRatios.push_back((e.shownMs + shownFloorMs) / e.shownMs);
        firstRatios.push_back(starts[First].shownMs / e.shownMs);
        laterRatios.push_back(starts[Later].shownMs / e.shownMs);
        cpuRatios.push_back(starts[Later].cpuMs / e.cpuMs);
        inboxRatios.push_back(starts[Inbox].trayMs / e.trayMs);
        inboxBusy.push_back(std::max(0.0, starts[Inbox].busyMs - starts[Inbox].trayMs));
        folderRatios.push_back(starts[Watched].shownMs / e.shownMs);
    }
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    // Not a result: what the first start's ratio would be with nothing but the shown cards' decode floor
    // added.
    std::printf("floor of start-50-5k-cards-first-vs-empty: %.2f x (empty start plus the shown cards' decode "
                "floor)\n",
                bench::median(floorRatios));
    bench::result("start-50-5k-cards-first-vs-empty", bench::median(firstRatios), "x",
                  "<=", firstStartTarget);
    bench::result("start-50-5k-cards-later-vs-empty", bench::median(laterRatios), "x",
                  "<=", laterStartTarget);
    bench::result("cpu-start-50-cached-cards-vs-empty", bench::median(cpuRatios), "x", "<=", cachedCpuTarget);
    bench::result("start-to-tray-10000-inbox-files-vs-empty", bench::median(inboxRatios), "x",
                  "<=", inboxTrayTarget);
    bench::result("busy-after-tray-10000-inbox-files", bench::median(inboxBusy), "ms", "<=", inboxBusyTarget);
    bench::result("start-10000-file-folder-vs-empty", bench::median(folderRatios), "x", "<=", folderTarget);
    return 0;
}
