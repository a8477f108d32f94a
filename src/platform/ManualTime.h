#pragma once

#include "Clock.h"

#include <mutex>
#include <vector>

// Test double for Clock and Scheduler: time stands still until advance() moves it, which runs every
// task and rings every alarm that falls due on the way, in order of due time (ties in order of scheduling),
// on the thread that calls advance(). A worker thread may read the time, ask for tasks and set alarms
// meanwhile.
class ManualTime final : public Clock, public Scheduler {
public:
    explicit ManualTime(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) override;
    std::shared_ptr<Alarm> alarm(QObject *owner, std::function<void()> ring) override;

    void advance(double seconds);
    void setNow(const QDateTime &now);
    // Tasks that are still waiting (not cancelled, owner alive).
    int pendingCount() const;

private:
    class ManualAlarm;
    struct Entry {
        qint64 dueMs;
        quint64 order;
        QPointer<QObject> owner;
        bool hadOwner;
        ScheduledTask task;
        std::function<void()> work;
        std::weak_ptr<ManualAlarm> alarm; // an alarm's setting: rings unless set again or cleared since
        quint64 setting = 0;
    };
    quint64 setAlarm(const std::shared_ptr<ManualAlarm> &alarm, double seconds);

    mutable std::mutex m_mutex;
    QDateTime m_now;
    quint64 m_nextOrder = 0;
    std::vector<Entry> m_entries;
};
