#include "ManualTime.h"

#include <algorithm>
#include <cmath>

ManualTime::ManualTime(QDateTime start) : m_now(std::move(start)) {}

ScheduledTask ManualTime::after(double seconds, QObject *owner, std::function<void()> work)
{
    ScheduledTask task = makeTask();
    const qint64 due = m_now.toMSecsSinceEpoch() + std::llround(std::max(0.0, seconds) * 1000.0);
    m_entries.push_back({due, m_nextOrder++, owner, owner != nullptr, task, std::move(work)});
    return task;
}

void ManualTime::advance(double seconds)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + std::llround(seconds * 1000.0);
    for (;;) {
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->dueMs > target)
                continue;
            if (next == m_entries.end() || it->dueMs < next->dueMs ||
                (it->dueMs == next->dueMs && it->order < next->order))
                next = it;
        }
        if (next == m_entries.end())
            break;
        Entry entry = std::move(*next);
        m_entries.erase(next);
        m_now = QDateTime::fromMSecsSinceEpoch(std::max(entry.dueMs, m_now.toMSecsSinceEpoch()), Qt::UTC);
        if (entry.hadOwner && !entry.owner)
            continue;
        runTask(entry.task, entry.work);
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}

int ManualTime::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return !isCancelled(e.task) && !(e.hadOwner && !e.owner);
    }));
}
