#pragma once

#include "Clock.h"

#include <vector>

// Test double for Clock and Scheduler: time stands still until advance() moves it, which runs every
// task that falls due on the way, in order of due time (ties in order of scheduling).
class ManualTime final : public Clock, public Scheduler {
public:
    explicit ManualTime(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) override;

    void advance(double seconds);
    void setNow(const QDateTime &now) { m_now = now; }
    // Tasks that are still waiting (not cancelled, owner alive).
    int pendingCount() const;

private:
    struct Entry {
        qint64 dueMs;
        quint64 order;
        QPointer<QObject> owner;
        bool hadOwner;
        ScheduledTask task;
        std::function<void()> work;
    };
    QDateTime m_now;
    quint64 m_nextOrder = 0;
    std::vector<Entry> m_entries;
};
