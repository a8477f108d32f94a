// The shelf at rest: the real program on a private Xvfb (openbox, a tray host, scratch home) with a card
// hung, left alone, either hidden again after the card's peek (the default) or kept revealed with the
// pointer resting below it (--revealed: both retracts off), with clipboard receiving off (the default) or on
// (--clipboard). Over each sample window it measures the
// program's time on a CPU and its wakeups (context switches of all its threads), and the time on a CPU and
// the wakeups of the X server, the window manager and the tray host.
//
// Samples alternate: an idle desktop without the program (X server, window manager and tray host), then
// the program started, a card hung and the program left alone, then stopped again, and so on, ending on
// the idle desktop; each program sample is paired with the mean of the idle samples on either side, and
// the figures are the medians of the pairs. The X server logs every client that connects (-audit): every
// process connected to it is sampled as well, and a client that connects during a sample is named, so X
// server work in a sample shows which client asked for it.
//
// Beside each program sample, a reference process is sampled in the same window: a bare Qt thread woken by a
// one-second timer and doing nothing else, the floor of anything that must look at something once a second
// (the folder watchers' steady look). Its figures show what one wakeup a second costs on this machine under
// the load of the moment. --folders N adds N watched folders to the inbox.
//   bench_idle [--revealed] [--clipboard] [--folders N] [seconds per sample, default 30] [pairs, default 5]
#include "BenchSupport.h"
#include "E2eSession.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr double appCpuTarget = 0.1; // % of one core, hidden
// The hidden program against a bare thread woken once a second, sampled in the same window.
constexpr double hiddenOverBareTarget = 1.2;
constexpr double xServerCpuTarget = 0.1; // % of one core above the idle desktop, hidden
constexpr double wakeupTarget = 35;      // per second, hidden
// The revealed shelf untouched: the share of a core the issue allows a revealed shelf; nothing moves, so
// the X server has nothing to do beyond what the hidden shelf asks of it.
constexpr double revealedAppCpuTarget = 15;
constexpr double revealedXServerCpuTarget = 0.1;
constexpr double revealedWakeupTarget = 35;
constexpr int settleMs = 5000; // before an idle desktop's sample
// After the shelf hid (or revealed), before sampling: the image threads' pool lets its idle threads go
// after 30 s.
constexpr int programSettleMs = 35000;

struct Counters {
    qint64 statTicks = 0;           // user + system, all threads, live and ended (clock ticks)
    QMap<QString, qint64> switches; // context switches by thread name and id, to tell what wakes
    QMap<QString, qint64> runNs;    // time on a CPU (schedstat, nanoseconds) by thread
};

Counters read(qint64 pid) {
    Counters counters;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name (which may hold spaces), counted from field 3 (state).
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            counters.statTicks = fields[11].toLongLong() + fields[12].toLongLong();
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        qint64 switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        const QString key = name + u' ' + task;
        counters.switches.insert(key, switches);
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            counters.runNs.insert(key, schedstat.readAll().split(' ').value(0).toLongLong());
    }
    return counters;
}

struct Rates {
    double cpuPercent = 0;               // time on a CPU, % of one core
    double wakeupsPerSecond = 0;         // of the threads alive at the end
    QMap<QString, double> threadWakeups; // per second, threads that woke at all
    bool threadsEnded = false;           // some thread ended in the window: cpuPercent from the coarse count
    bool gone = false;                   // the process ended in the window: nothing to tell
};

// The time on a CPU to the nanosecond, from the live threads. A thread that ended during the window took
// its counts with it: then the process's own total (all threads, in clock ticks) stands in, the coarser
// but complete figure.
Rates between(const Counters &from, const Counters &to, double seconds) {
    Rates rates;
    if (to.runNs.isEmpty() && !from.runNs.isEmpty()) {
        rates.gone = true;
        return rates;
    }
    qint64 runNs = 0;
    for (auto it = to.runNs.cbegin(); it != to.runNs.cend(); ++it)
        runNs += it.value() - from.runNs.value(it.key());
    for (auto it = from.runNs.cbegin(); it != from.runNs.cend(); ++it)
        rates.threadsEnded |= !to.runNs.contains(it.key());
    rates.cpuPercent = rates.threadsEnded
                           ? 100.0 * (to.statTicks - from.statTicks) / double(sysconf(_SC_CLK_TCK)) / seconds
                           : 100 * runNs / 1e9 / seconds;
    for (auto it = to.switches.cbegin(); it != to.switches.cend(); ++it) {
        const qint64 woke = it.value() - from.switches.value(it.key());
        rates.wakeupsPerSecond += woke / seconds;
        if (woke > 0)
            rates.threadWakeups.insert(it.key(), woke / seconds);
    }
    return rates;
}

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Sample {
    QMap<QString, Rates> processes; // by role: "program", "X server", "window manager", "tray host"
    QStringList clients;            // clients that connected to the X server during the window
    int connectedAtStart = 0;       // connections to the X server when the window opened
};

// The name of a process while it still runs ("?" once it has gone).
QString processName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QStringLiteral("?");
}

// The clients connected to the X server now, by process id, from its log of connections.
QMap<qint64, QString> liveClients(const E2eSession &session) {
    static const QRegularExpression connected(QStringLiteral("client (\\d+) connected .*pid=(\\d+)"));
    static const QRegularExpression disconnected(QStringLiteral("client (\\d+) disconnected"));
    QMap<int, qint64> pidOfClient;
    for (const QString &line : session.clientLog()) {
        if (const QRegularExpressionMatch match = connected.match(line); match.hasMatch())
            pidOfClient.insert(match.captured(1).toInt(), match.captured(2).toLongLong());
        else if (const QRegularExpressionMatch gone = disconnected.match(line); gone.hasMatch())
            pidOfClient.remove(gone.captured(1).toInt());
    }
    QMap<qint64, QString> clients;
    for (const qint64 pid : pidOfClient)
        clients.insert(pid, processName(pid));
    return clients;
}

// Every process that holds a connection to the X server is sampled beside the named ones, so that X server
// work in a window shows which client asked for it.
Sample sample(const E2eSession &session, QMap<QString, qint64> pids, int seconds) {
    QSet<qint64> named;
    for (const qint64 pid : pids)
        named.insert(pid);
    const QMap<qint64, QString> clients = liveClients(session);
    for (auto it = clients.cbegin(); it != clients.cend(); ++it)
        if (!named.contains(it.key()))
            pids.insert(QStringLiteral("other client %1 (pid %2)").arg(it.value()).arg(it.key()), it.key());
    const qsizetype clientsBefore = session.clientLog().size();
    QMap<QString, Counters> before;
    for (auto it = pids.cbegin(); it != pids.cend(); ++it)
        before.insert(it.key(), read(it.value()));
    QElapsedTimer clock;
    clock.start();
    wait(seconds * 1000);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    Sample result;
    result.connectedAtStart = int(clients.size());
    for (auto it = pids.cbegin(); it != pids.cend(); ++it)
        result.processes.insert(it.key(), between(before[it.key()], read(it.value()), elapsed));
    static const QRegularExpression connected(QStringLiteral("client (\\d+) connected .*pid=(\\d+)"));
    for (const QString &line : session.clientLog().mid(clientsBefore)) {
        const QRegularExpressionMatch match = connected.match(line);
        if (match.hasMatch())
            result.clients << QStringLiteral("client %1 (pid %2, %3)")
                                  .arg(match.captured(1), match.captured(2),
                                       processName(match.captured(2).toLongLong()));
    }
    return result;
}

void print(const char *what, const Sample &s) {
    std::printf("  %s:", what);
    for (auto it = s.processes.cbegin(); it != s.processes.cend(); ++it)
        std::printf(" %s %.3f %% (%.1f wakeups/s)%s;", qPrintable(it.key()), it.value().cpuPercent,
                    it.value().wakeupsPerSecond,
                    it.value().gone           ? " [ended]"
                    : it.value().threadsEnded ? " [a thread ended]"
                                              : "");
    std::printf(" %d processes connected to the X server; clients that connected meanwhile: %s\n",
                s.connectedAtStart,
                s.clients.isEmpty() ? "none" : qPrintable(s.clients.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

QMap<QString, qint64> desktopPids(const E2eSession &session) {
    return {{QStringLiteral("X server"), session.xServerPid()},
            {QStringLiteral("window manager"), session.windowManagerPid()},
            {QStringLiteral("tray host"), session.trayHostPid()}};
}

constexpr const char *bareThreadFlag = "--bare-timer-thread";
constexpr int bareThreadIntervalMs = 1000;

// The reference: a thread with an event loop and a one-second timer that does nothing. Runs until killed.
int runBareTimerThread(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QThread thread;
    thread.setObjectName(QStringLiteral("bare-timer"));
    QTimer timer;
    timer.setInterval(bareThreadIntervalMs);
    timer.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &timer, qOverload<>(&QTimer::start));
    thread.start();
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], bareThreadFlag) == 0)
            return runBareTimerThread(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool revealed = arguments.removeAll(QStringLiteral("--revealed")) > 0;
    const bool clipboard = arguments.removeAll(QStringLiteral("--clipboard")) > 0;
    int folders = 0;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--folders")); at >= 0) {
        folders = std::max(0, arguments.value(at + 1).toInt());
        arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    }
    const int seconds = std::max(5, arguments.value(0, QStringLiteral("30")).toInt());
    const int pairs = std::max(1, arguments.value(1, QStringLiteral("5")).toInt());
    const char *state = revealed ? "revealed" : "hidden";
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));
    std::printf(
        "%s shelf at rest against the idle desktop, clipboard receiving %s, %d watched folders beside "
        "the inbox: %d pairs of %d s samples\n",
        state, clipboard ? "on" : "off", folders, pairs, seconds);

    E2eSession::Options options;
    options.trayHost = true;
    options.reduceMotion = false; // as a user runs it
    options.auditClients = true;
    if (clipboard)
        options.settings.insert(QStringLiteral("clipboardImagesEnabled"), true);
    if (revealed) {
        options.settings.insert(QStringLiteral("retractOnPointerExit"), false);
        options.settings.insert(QStringLiteral("retractWhenIdle"), false);
    }
    E2eSession session(options);
    if (!session.startDesktop()) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(session.error()));
        return 1;
    }
    if (folders > 0) {
        QStringList paths;
        for (int i = 0; i < folders; ++i) {
            paths << session.home() + QStringLiteral("/Pictures/watched-%1").arg(i);
            QDir().mkpath(paths.last());
        }
        session.setSetting(QStringLiteral("screenshotFolders"), QJsonArray::fromStringList(paths));
        session.setSetting(QStringLiteral("explicitFolderAccessV1"), true);
    }
    session.moveTo(QPoint(960, 700)); // the pointer rests away from the top bar, below the shelf
    wait(settleMs);

    std::vector<double> appCpu, appWakeups, xServerAbove, bareCpu, bareWakeups, overBare;
    Sample baseline = sample(session, desktopPids(session), seconds);
    for (int pair = 0; pair < pairs; ++pair) {
        std::printf("pair %d (load average %s)\n", pair + 1, qPrintable(bench::loadAverage()));
        print("idle desktop", baseline);
        if (!session.startProgram()) {
            std::fprintf(stderr, "program: %s\n", qPrintable(session.error()));
            return 1;
        }
        // A card of its own colour each time: the cards of earlier pairs are still hung.
        const QColor card(201, 17, 100 + pair);
        if (!session.addScreenshot(E2eSession::solidImage(card), QStringLiteral("shot-%1.png").arg(pair)) ||
            !E2eSession::waitUntil([&] { return session.find(card).isValid(); }, 30000)) {
            std::fprintf(stderr, "the card never showed\n");
            return 1;
        }
        // Hidden: the arrival's peek ends and the shelf slides away while the pointer stays below it.
        if (!revealed && !E2eSession::waitUntil([&] { return !session.find(card).isValid(); }, 30000)) {
            std::fprintf(stderr, "the shelf never hid\n");
            return 1;
        }
        wait(programSettleMs);
        if (revealed && !session.find(card).isValid()) {
            std::fprintf(stderr, "the shelf did not stay revealed\n");
            return 1;
        }
        QProcess bare;
        bare.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(bareThreadFlag)});
        if (!bare.waitForStarted()) {
            std::fprintf(stderr, "the reference thread did not start\n");
            return 1;
        }
        wait(settleMs);
        QMap<QString, qint64> pids = desktopPids(session);
        pids.insert(QStringLiteral("program"), session.programPid());
        pids.insert(QStringLiteral("bare timer thread (reference)"), bare.processId());
        const Sample program = sample(session, pids, seconds);
        bare.kill();
        bare.waitForFinished();
        if (!session.programRunning()) {
            std::fprintf(stderr, "the program ended during the sample:\n%s\n",
                         qPrintable(session.programLog()));
            return 1;
        }
        session.stopProgram();
        wait(settleMs);
        const Sample after = sample(session, desktopPids(session), seconds);
        print(revealed ? "revealed shelf" : "hidden shelf", program);
        for (auto it = program.processes[QStringLiteral("program")].threadWakeups.cbegin();
             it != program.processes[QStringLiteral("program")].threadWakeups.cend(); ++it)
            std::printf("    thread %-24s %.2f wakeups/s\n", qPrintable(it.key()), it.value());
        const QString x = QStringLiteral("X server");
        const double idle = (baseline.processes[x].cpuPercent + after.processes[x].cpuPercent) / 2;
        appCpu.push_back(program.processes[QStringLiteral("program")].cpuPercent);
        appWakeups.push_back(program.processes[QStringLiteral("program")].wakeupsPerSecond);
        xServerAbove.push_back(program.processes[x].cpuPercent - idle);
        std::printf("  X server above the idle desktop: %.3f %% of a core\n", xServerAbove.back());
        const Rates &reference = program.processes[QStringLiteral("bare timer thread (reference)")];
        bareCpu.push_back(reference.cpuPercent);
        bareWakeups.push_back(reference.wakeupsPerSecond);
        if (reference.cpuPercent > 0)
            overBare.push_back(appCpu.back() / reference.cpuPercent);
        std::printf("  the program: %.2fx the reference's time on a CPU\n",
                    reference.cpuPercent > 0 ? appCpu.back() / reference.cpuPercent : 0.0);
        baseline = after;
    }
    print("idle desktop", baseline);
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    std::printf("reference, a bare thread woken once a second: median %.3f %% of a core, %.2f wakeups/s; the "
                "program: median %.3f %%, %.2f wakeups/s, median of the paired ratios %.2fx the reference\n",
                bench::median(bareCpu), bench::median(bareWakeups), bench::median(appCpu),
                bench::median(appWakeups), overBare.empty() ? 0.0 : bench::median(overBare));
    const QString prefix = QString::fromLatin1(state) +
                           (clipboard ? QStringLiteral("-clipboard") : QString()) +
                           (folders > 0 ? QStringLiteral("-folders%1").arg(folders) : QString());
    bench::result(qPrintable(prefix + QStringLiteral("-app-cpu")), bench::median(appCpu), "%",
                  "<=", revealed ? revealedAppCpuTarget : appCpuTarget);
    if (!revealed)
        bench::result(qPrintable(prefix + QStringLiteral("-app-cpu-vs-bare-thread")),
                      overBare.empty() ? -1 : bench::median(overBare), "x", "<=", hiddenOverBareTarget);
    bench::result(qPrintable(prefix + QStringLiteral("-xserver-cpu-above-baseline")),
                  bench::median(xServerAbove), "%",
                  "<=", revealed ? revealedXServerCpuTarget : xServerCpuTarget);
    bench::result(qPrintable(prefix + QStringLiteral("-app-wakeups")), bench::median(appWakeups), "/s",
                  "<=", revealed ? revealedWakeupTarget : wakeupTarget);
    return 0;
}
