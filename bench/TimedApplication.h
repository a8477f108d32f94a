#pragma once
// An application that times, in the main thread's CPU time, every event it dispatches there: what a frame or
// a callback costs without the time the thread waited for a core on a busy machine.

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The calling thread's time by the scheduler's account (/proc/thread-self/schedstat): how long it ran and how
// long it was ready but waited for a core. What a stretch of wall time holds beyond the two, the thread was
// blocked (a system call, a lock, a page fault on disk).
class ThreadSchedule {
public:
    struct Times {
        double runningMs = 0;
        double waitingMs = 0;
    };
    ThreadSchedule() { m_fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC); }
    ~ThreadSchedule() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ThreadSchedule(const ThreadSchedule &) = delete;
    ThreadSchedule &operator=(const ThreadSchedule &) = delete;
    Times read() const {
        char text[128] = {};
        if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0)
            return {};
        unsigned long long running = 0, waiting = 0;
        std::sscanf(text, "%llu %llu", &running, &waiting);
        return {running / 1e6, waiting / 1e6};
    }

private:
    int m_fd = -1;
};

// Times every event the main thread dispatches, so that a long gap can be traced to what caused it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (!recording)
            return QApplication::notify(receiver, event);
        // The receiver may be gone once the event is handled: what names it is taken before.
        const char *className = receiver->metaObject()->className();
        const bool paint = paintClass && event->type() == paintEvent && receiver->inherits(paintClass);
        const int type = int(event->type());
        const double cpuBefore = threadCpuMs();
        const qint64 wallBefore = depth == 0 && timeline ? timeline->nsecsElapsed() : 0;
        const double processBefore = paint && paintsInProcessCpu ? processCpuMs() : 0;
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        const double cpu = threadCpuMs() - cpuBefore;
        if (paint)
            paints.push_back(paintsInProcessCpu ? processCpuMs() - processBefore : cpu);
        if (QThread::currentThread() == thread()) {
            longestCpu = std::max(longestCpu, cpu);
            if (cpu > 16)
                ++cpuOver16;
        }
        if (QThread::currentThread() == thread() && depth == 0) {
            const QString kind = QStringLiteral("%1 event %2").arg(QLatin1String(className)).arg(type);
            totals[kind] += cpu;
            if (timeline) {
                const double wall = (timeline->nsecsElapsed() - wallBefore) / 1e6;
                if (wall >= 2)
                    dispatches.push_back({wallBefore / 1e6, wall, cpu, kind});
            }
            if (cpu > 8) {
                auto &entry = slow[kind];
                entry.first = std::max(entry.first, cpu);
                ++entry.second;
            }
        }
        return handled;
    }
    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    // CPU time of the whole process: counts the work Qt's raster engine hands to its thread pool while the
    // main thread waits for it.
    static double processCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    bool recording = false;
    double longestCpu =
        0; // the main thread's longest dispatch in CPU time (excludes time it waited for a core)
    int cpuOver16 = 0;
    std::vector<double> paints; // CPU time of each `paintEvent` event of a widget of class `paintClass`
    const char *paintClass = nullptr;
    QEvent::Type paintEvent =
        QEvent::Paint;               // QEvent::UpdateRequest on a window: the whole frame with its flush
    bool paintsInProcessCpu = false; // `paints` in the process's CPU time instead of the thread's
    QMap<QString, std::pair<double, int>> slow; // longest and count of dispatches over 8 ms of CPU time
    QMap<QString, double> totals;               // CPU time of the outermost dispatches, by kind
    thread_local static inline int depth = 0;
    // With a clock set: every outermost dispatch of 2 ms or more of wall time, by when it started on that
    // clock, so that a long gap can be traced to the dispatches that filled it.
    struct Dispatch {
        double startMs;
        double wallMs;
        double cpuMs;
        QString kind;
    };
    const QElapsedTimer *timeline = nullptr;
    std::vector<Dispatch> dispatches;
};

} // namespace bench
