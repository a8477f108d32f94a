#include "Clock.h"

#include <QTimer>

#include <cmath>
#include <utility>

void ScheduledTask::cancel() {
    if (!m_state || m_state->cancelled)
        return;
    m_state->cancelled = true;
    if (const std::function<void()> onCancel = std::exchange(m_state->onCancel, {}))
        onCancel();
}

bool ScheduledTask::isPending() const {
    return m_state && !m_state->cancelled && !m_state->done;
}

ScheduledTask Scheduler::makeTask() {
    ScheduledTask task;
    task.m_state = std::make_shared<ScheduledTask::State>();
    return task;
}

void Scheduler::runTask(const ScheduledTask &task, const std::function<void()> &work) {
    if (!task.m_state || task.m_state->cancelled || task.m_state->done)
        return;
    task.m_state->done = true;
    work();
}

bool Scheduler::isCancelled(const ScheduledTask &task) {
    return !task.m_state || task.m_state->cancelled;
}

void Scheduler::setOnCancel(const ScheduledTask &task, std::function<void()> onCancel) {
    if (task.m_state)
        task.m_state->onCancel = std::move(onCancel);
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

ScheduledTask TimerScheduler::after(double seconds, QObject *owner, std::function<void()> work) {
    ScheduledTask task = makeTask();
    const int ms = int(std::llround(std::max(0.0, seconds) * 1000.0));
    const Qt::TimerType type = seconds >= coarseFrom ? Qt::CoarseTimer : Qt::PreciseTimer;
    if (!owner) {
        QTimer::singleShot(ms, type, [task, work = std::move(work)] { runTask(task, work); });
        return task;
    }
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setTimerType(type);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, task, work = std::move(work)] {
        timer->deleteLater();
        runTask(task, work);
    });
    const QPointer<QTimer> weak(timer);
    setOnCancel(task, [weak] {
        if (weak) {
            weak->stop();
            weak->deleteLater();
        }
    });
    timer->start(ms);
    return task;
}

Clock &systemClock() {
    static SystemClock clock;
    return clock;
}

Scheduler &timerScheduler() {
    static TimerScheduler scheduler;
    return scheduler;
}
