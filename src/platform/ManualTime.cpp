#include "ManualTime.h"

#include <algorithm>
#include <cmath>

class ManualTime::ManualAlarm final : public Alarm, public std::enable_shared_from_this<ManualAlarm> {
public:
    ManualAlarm(ManualTime &time, QObject *owner, std::function<void()> ring)
        : m_time(time)
        , m_owner(owner)
        , m_ring(std::move(ring)) {}
    void set(double seconds) override { m_setting = m_time.setAlarm(shared_from_this(), seconds); }
    void clear() override { m_setting = 0; }
    // Runs the ring of this setting, unless a later setting or a clear replaced it or the owner is gone.
    void ringIfCurrent(quint64 setting) {
        if (setting == 0 || !m_owner || !m_setting.compare_exchange_strong(setting, 0))
            return;
        m_ring();
    }

private:
    ManualTime &m_time;
    QPointer<QObject> m_owner;
    std::function<void()> m_ring;
    std::atomic<quint64> m_setting = 0;
};

ManualTime::ManualTime(QDateTime start)
    : m_now(std::move(start)) {}

QDateTime ManualTime::now() const {
    const std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualTime::setNow(const QDateTime &now) {
    const std::lock_guard lock(m_mutex);
    m_now = now;
}

ScheduledTask ManualTime::after(double seconds, QObject *owner, std::function<void()> work) {
    ScheduledTask task = makeTask();
    const std::lock_guard lock(m_mutex);
    const qint64 due = m_now.toMSecsSinceEpoch() + std::llround(std::max(0.0, seconds) * 1000.0);
    m_entries.push_back({due, m_nextOrder++, owner, owner != nullptr, task, std::move(work), {}, 0});
    return task;
}

std::shared_ptr<Alarm> ManualTime::alarm(QObject *owner, std::function<void()> ring) {
    return std::make_shared<ManualAlarm>(*this, owner, std::move(ring));
}

quint64 ManualTime::setAlarm(const std::shared_ptr<ManualAlarm> &alarm, double seconds) {
    const std::lock_guard lock(m_mutex);
    const qint64 due = m_now.toMSecsSinceEpoch() + std::llround(std::max(0.0, seconds) * 1000.0);
    const quint64 order = ++m_nextOrder; // never 0: 0 means cleared
    m_entries.push_back({due, order, {}, false, {}, {}, alarm, order});
    return order;
}

void ManualTime::advance(double seconds) {
    std::unique_lock lock(m_mutex);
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
        lock.unlock(); // the work may read the time and ask for more
        if (entry.setting) {
            if (const std::shared_ptr<ManualAlarm> alarm = entry.alarm.lock())
                alarm->ringIfCurrent(entry.setting);
        } else {
            runTask(entry.task, entry.work);
        }
        lock.lock();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}

int ManualTime::pendingCount() const {
    const std::lock_guard lock(m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return !e.setting && !isCancelled(e.task) && !(e.hadOwner && !e.owner);
    }));
}
