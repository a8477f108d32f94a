#pragma once
// The main thread's longest event-loop gap while some work runs: a 1 ms timer notes the time between its
// runs; the longest of them is the longest the user waited for the program to answer.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace bench {

class GapProbe {
public:
    GapProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start(1);
    }
    // The longest gap so far, in milliseconds, counting the one still open.
    double stop() {
        m_timer.stop();
        return std::max(m_longest, m_clock.nsecsElapsed() / 1e6 - m_last);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

} // namespace bench
