#pragma once
// An application that times, in the main thread's CPU time, every event it dispatches there: what a frame or
// a callback costs without the time the thread waited for a core on a busy machine.

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

// Times every event the main thread dispatches, so that a long gap can be traced to what caused it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (!recording)
            return QApplication::notify(receiver, event);
        const double cpuBefore = threadCpuMs();
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        const double cpu = threadCpuMs() - cpuBefore;
        if (paintClass && event->type() == QEvent::Paint && receiver->inherits(paintClass))
            paints.push_back(cpu);
        if (QThread::currentThread() == thread()) {
            longestCpu = std::max(longestCpu, cpu);
            if (cpu > 16)
                ++cpuOver16;
        }
        if (QThread::currentThread() == thread() && depth == 0) {
            const QString kind = QStringLiteral("%1 event %2")
                                     .arg(QLatin1String(receiver->metaObject()->className()))
                                     .arg(int(event->type()));
            totals[kind] += cpu;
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
    bool recording = false;
    double longestCpu =
        0; // the main thread's longest dispatch in CPU time (excludes time it waited for a core)
    int cpuOver16 = 0;
    std::vector<double> paints; // CPU time of each paint event of a widget of class `paintClass`
    const char *paintClass = nullptr;
    QMap<QString, std::pair<double, int>> slow; // longest and count of dispatches over 8 ms of CPU time
    QMap<QString, double> totals;               // CPU time of the outermost dispatches, by kind
    thread_local static inline int depth = 0;
};

} // namespace bench
