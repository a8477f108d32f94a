#include "Clock.h"

#include <QTimer>

#include <cmath>

void ScheduledTask::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

bool ScheduledTask::isPending() const
{
    return m_state && !m_state->cancelled && !m_state->done;
}

ScheduledTask Scheduler::makeTask()
{
    ScheduledTask task;
    task.m_state = std::make_shared<ScheduledTask::State>();
    return task;
}

void Scheduler::runTask(const ScheduledTask &task, const std::function<void()> &work)
{
    if (!task.m_state || task.m_state->cancelled || task.m_state->done)
        return;
    task.m_state->done = true;
    work();
}

bool Scheduler::isCancelled(const ScheduledTask &task)
{
    return !task.m_state || task.m_state->cancelled;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

ScheduledTask TimerScheduler::after(double seconds, QObject *owner, std::function<void()> work)
{
    ScheduledTask task = makeTask();
    const int ms = int(std::llround(std::max(0.0, seconds) * 1000.0));
    QTimer::singleShot(ms, owner, [task, work = std::move(work)] { runTask(task, work); });
    return task;
}

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

Scheduler &timerScheduler()
{
    static TimerScheduler scheduler;
    return scheduler;
}
