// The real program on a private X session (openbox and a tray host) while 20 5K screenshots land in its inbox
// at once, as a screenshot tool's burst does: how long the program's main thread keeps the user waiting.
// The main thread is asked from outside, as a window manager asks whether a window still answers: a
// _NET_WM_PING to one of its windows every few milliseconds, answered by the program's main thread when it
// next handles its X events. The longest wait for an answer from the renames until every screenshot is in the
// program's library is the longest the program did not answer; beside it the longest wait over as long a
// stretch with the program at rest (what the machine's load alone causes). Each run starts the program
// afresh; medians of the runs.
//   bench_program_burst [runs, default 5]
#include "BenchSupport.h"
#include "E2eSession.h"

#include "StoredRecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
constexpr int count = 20;
constexpr double gapTargetMs = 16;
constexpr auto pingInterval = std::chrono::milliseconds(2);
constexpr int burstDeadlineMs = 180'000;
constexpr int settleMs = 3000;

// Pings one window of the program from a connection of its own until stopped; the longest wait for an
// answer (a wait still open counts) is the longest the program's main thread did not handle its events.
class Pinger {
public:
    Pinger(const QByteArray &display, quint32 window)
        : m_window(window) {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // The answer goes to the root window, to whoever listens there for its own changes.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Pinger() {
        stop();
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool usable() const { return m_connection && !xcb_connection_has_error(m_connection) && m_ping; }

    void start() {
        m_longestNs = 0;
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    // The longest wait in milliseconds; -1 when an answer never came at all.
    double stop() {
        if (!m_thread.joinable())
            return m_longestNs / 1e6;
        m_running = false;
        m_thread.join();
        return m_answered ? m_longestNs / 1e6 : -1;
    }

private:
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return value;
    }
    void send(uint32_t sequence) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = sequence; // echoed back as it was sent
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }
    void run() {
        QElapsedTimer clock;
        clock.start();
        uint32_t sequence = 1;
        m_answered = false;
        while (m_running) {
            const qint64 sent = clock.nsecsElapsed();
            send(sequence);
            bool answered = false;
            while (m_running && !answered) {
                while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                        answered = answered ||
                                   (message->data.data32[0] == m_ping && message->data.data32[1] == sequence);
                    }
                    std::free(event);
                }
                m_longestNs = std::max<qint64>(m_longestNs, clock.nsecsElapsed() - sent);
                if (!answered)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            m_answered = m_answered || answered;
            ++sequence;
            std::this_thread::sleep_for(pingInterval);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::thread m_thread;
    std::atomic<bool> m_running = false;
    std::atomic<qint64> m_longestNs = 0;
    bool m_answered = false;
};

// How many of the burst's files the program has stored in its library (on the line or in Recent).
int storedOfBurst(const E2eSession &session, const QString &prefix) {
    const QByteArray data = QByteArray::fromBase64(session.storedSettings()
                                                       .value(QStringLiteral("libraryV2"))
                                                       .toObject()
                                                       .value(QStringLiteral("$data"))
                                                       .toString()
                                                       .toLatin1());
    const std::optional<Library> library = Library::decode(data);
    if (!library)
        return 0;
    int found = 0;
    for (const QList<StoredShot> *shots : {&library->hanging, &library->recent})
        for (const StoredShot &shot : *shots)
            found += shot.url.fileName().startsWith(prefix) ? 1 : 0;
    return found;
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = std::max(1, app.arguments().value(1, QStringLiteral("5")).toInt());
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));

    E2eSession::Options options;
    options.trayHost = true;
    options.reduceMotion = false; // as a user runs it
    E2eSession session(options);
    if (!session.startDesktop()) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(session.error()));
        return 1;
    }
    const QProcessEnvironment environment = session.environment();
    if (environment.contains(QStringLiteral("XAUTHORITY")))
        qputenv("XAUTHORITY", environment.value(QStringLiteral("XAUTHORITY")).toLocal8Bit());
    const QByteArray display = environment.value(QStringLiteral("DISPLAY")).toLocal8Bit();
    session.moveTo(QPoint(960, 700)); // the pointer rests below the shelf

    std::vector<double> burstGaps, idleGaps, burstMs;
    for (int run = 0; run < runs; ++run) {
        // The burst's files, written beforehand beside the inbox and renamed into it at once.
        const QString staging = session.scratchFile(QStringLiteral("staging-%1").arg(run));
        QDir().mkpath(staging);
        const QString prefix = QStringLiteral("burst%1-").arg(run);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << prefix + QStringLiteral("%1.png").arg(i, 2, 10, QChar(u'0'));
            if (!bench::screenshotLike(5120, 2880, run * count + i)
                     .save(staging + u'/' + names.last(), "PNG")) {
                std::fprintf(stderr, "could not write the burst's files\n");
                return 1;
            }
        }
        if (!session.startProgram()) {
            std::fprintf(stderr, "program: %s\n", qPrintable(session.error()));
            return 1;
        }
        QList<quint32> windows;
        E2eSession::waitUntil([&] { return !(windows = session.programWindows()).isEmpty(); }, 30'000);
        QThread::msleep(settleMs);
        if (windows.isEmpty()) {
            std::fprintf(stderr, "the program has no window to ask\n");
            return 1;
        }
        Pinger pinger(display, windows.first());
        if (!pinger.usable()) {
            std::fprintf(stderr, "could not reach the X server\n");
            return 1;
        }

        pinger.start();
        QElapsedTimer timer;
        timer.start();
        QDir().mkpath(session.inbox());
        for (const QString &name : names)
            QFile::rename(staging + u'/' + name, session.inbox() + u'/' + name);
        const bool stored = E2eSession::waitUntil([&] { return storedOfBurst(session, prefix) == count; },
                                                  burstDeadlineMs, 20);
        burstMs.push_back(timer.nsecsElapsed() / 1e6);
        burstGaps.push_back(pinger.stop());
        if (!stored) {
            std::fprintf(stderr, "only %d of %d screenshots were stored:\n%s\n",
                         storedOfBurst(session, prefix), count, qPrintable(session.programLog()));
            return 1;
        }
        QThread::msleep(settleMs);
        pinger.start();
        QThread::msleep(ulong(burstMs.back()));
        idleGaps.push_back(pinger.stop());
        session.stopProgram();
        std::printf(
            "run %d: %d screenshots stored after %.0f ms; longest unanswered %.1f ms (at rest %.1f ms); "
            "load average %s\n",
            run + 1, count, burstMs.back(), burstGaps.back(), idleGaps.back(),
            qPrintable(bench::loadAverage()));
    }
    std::printf(
        "medians: stored after %.0f ms, longest unanswered %.1f ms, at rest %.1f ms; load average %s\n",
        bench::median(burstMs), bench::median(burstGaps), bench::median(idleGaps),
        qPrintable(bench::loadAverage()));
    bench::result("program_burst_20_5k_longest_unanswered", bench::median(burstGaps), "ms",
                  "<=", gapTargetMs);
    return 0;
}
