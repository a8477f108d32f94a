// The hidden shelf at rest: the real program on a private Xvfb (openbox, a tray host, scratch home) with one
// card hung and the shelf hidden again, left alone. Over a sample window it measures the program's CPU time
// and wakeups (voluntary and involuntary context switches of all its threads) and the X server's CPU time,
// beside an idle baseline of the same X server, window manager and tray host without the program, sampled
// before and after it in the same run. The X server's share of the program is its CPU time above that
// baseline.
//   bench_idle [seconds per sample, default 60]
#include "BenchSupport.h"
#include "E2eSession.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr double appCpuTarget = 0.1;     // % of one core
constexpr double xServerCpuTarget = 0.1; // % of one core above the baseline
constexpr double wakeupTarget = 35;      // per second
constexpr int settleMs = 5000;           // before a baseline sample
// After the shelf hid, before sampling: the image threads' pool lets its idle threads go after 30 s.
constexpr int programSettleMs = 35000;

struct Counters {
    double cpuSeconds = 0;
    QMap<QString, qint64> threadSwitches; // by thread name and id, to tell what wakes
    QMap<QString, qint64> threadRunNs;    // time on a CPU (schedstat, in nanoseconds), by thread
};

// CPU time (user + system, all threads, live and ended) from /proc/<pid>/stat, and the context switches of
// each live thread from /proc/<pid>/task/*/status.
Counters read(qint64 pid) {
    Counters counters;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name (which may hold spaces), counted from field 3 (state).
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            counters.cpuSeconds =
                (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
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
        counters.threadSwitches.insert(name + u' ' + task, switches);
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            counters.threadRunNs.insert(name + u' ' + task,
                                        schedstat.readAll().split(' ').value(0).toLongLong());
    }
    return counters;
}

struct Rates {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    QMap<QString, double> threadWakeups; // per second, threads that woke at all
    double runPercent = 0;               // the live threads' time on a CPU, to the nanosecond
};

// Threads that ended during the window took their counts with them: only the threads alive at its end count
// (a thread pool lets its idle threads go after 30 s, which the settle before the sample waits out).
Rates between(const Counters &from, const Counters &to, double seconds) {
    Rates rates{100 * (to.cpuSeconds - from.cpuSeconds) / seconds, 0, {}};
    for (auto it = to.threadSwitches.cbegin(); it != to.threadSwitches.cend(); ++it) {
        const qint64 woke = it.value() - from.threadSwitches.value(it.key());
        rates.wakeupsPerSecond += woke / seconds;
        if (woke > 0)
            rates.threadWakeups.insert(it.key(), woke / seconds);
    }
    for (auto it = to.threadRunNs.cbegin(); it != to.threadRunNs.cend(); ++it)
        rates.runPercent += 100 * (it.value() - from.threadRunNs.value(it.key())) / 1e9 / seconds;
    return rates;
}

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Samples the processes over the same window; rates per process.
QList<Rates> sample(const QList<qint64> &pids, int seconds) {
    QList<Counters> before;
    for (const qint64 pid : pids)
        before << read(pid);
    QElapsedTimer clock;
    clock.start();
    wait(seconds * 1000);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    QList<Rates> rates;
    for (qsizetype i = 0; i < pids.size(); ++i)
        rates << between(before[i], read(pids[i]), elapsed);
    return rates;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, QByteArray(argv[1]).toInt()) : 60;
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));

    E2eSession::Options options;
    options.trayHost = true;
    options.reduceMotion = false; // as a user runs it
    E2eSession session(options);
    if (!session.startDesktop()) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(session.error()));
        return 1;
    }
    session.moveTo(QPoint(960, 700)); // the pointer rests away from the top bar
    wait(settleMs);
    const Rates baselineBefore = sample({session.xServerPid()}, seconds).first();
    std::printf("baseline (X server, window manager, tray host): X server %.3f %% of a core\n",
                baselineBefore.cpuPercent);

    if (!session.startProgram()) {
        std::fprintf(stderr, "program: %s\n", qPrintable(session.error()));
        return 1;
    }
    const QColor card(201, 17, 133);
    if (!session.addScreenshot(E2eSession::solidImage(card), QStringLiteral("shot.png")) ||
        !E2eSession::waitUntil([&] { return session.find(card).isValid(); }, 30000)) {
        std::fprintf(stderr, "the card never showed\n");
        return 1;
    }
    // The arrival's peek ends and the shelf slides away while the pointer stays below it.
    if (!E2eSession::waitUntil([&] { return !session.find(card).isValid(); }, 30000)) {
        std::fprintf(stderr, "the shelf never hid\n");
        return 1;
    }
    wait(programSettleMs);
    const qint64 program = session.programPid();
    const QList<Rates> hidden = sample({program, session.xServerPid()}, seconds);
    if (!session.programRunning()) {
        std::fprintf(stderr, "the program ended during the sample:\n%s\n", qPrintable(session.programLog()));
        return 1;
    }
    session.stopProgram();
    wait(settleMs);
    const Rates baselineAfter = sample({session.xServerPid()}, seconds).first();
    const double baseline = (baselineBefore.cpuPercent + baselineAfter.cpuPercent) / 2;
    std::printf("baseline after the program: X server %.3f %% of a core (mean of both %.3f %%)\n",
                baselineAfter.cpuPercent, baseline);
    std::printf("hidden shelf, one card, %d s: program %.3f %% of a core, %.1f wakeups/s; X server %.3f %%\n",
                seconds, hidden[0].cpuPercent, hidden[0].wakeupsPerSecond, hidden[1].cpuPercent);
    std::printf("  the program's live threads on a CPU (schedstat): %.3f %% of a core\n",
                hidden[0].runPercent);
    for (auto it = hidden[0].threadWakeups.cbegin(); it != hidden[0].threadWakeups.cend(); ++it)
        std::printf("  thread %-24s %.2f wakeups/s\n", qPrintable(it.key()), it.value());
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    bench::result("hidden-app-cpu", hidden[0].cpuPercent, "%", "<=", appCpuTarget);
    bench::result("hidden-xserver-cpu-above-baseline", std::max(0.0, hidden[1].cpuPercent - baseline), "%",
                  "<=", xServerCpuTarget);
    bench::result("hidden-app-wakeups", hidden[0].wakeupsPerSecond, "/s", "<=", wakeupTarget);
    return 0;
}
