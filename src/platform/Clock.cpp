#include "Clock.h"

#include "Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace {

// A timerfd, closed when both the alarm and the notifier that watches it have let go of it.
struct TimerFd {
    int fd = -1;
    ~TimerFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

class TimerFdAlarm final : public Alarm {
public:
    explicit TimerFdAlarm(std::shared_ptr<TimerFd> timer)
        : m_timer(std::move(timer)) {}
    void set(double seconds) override { arm(std::max(seconds, 1e-9)); }
    void clear() override { arm(0); }

private:
    void arm(double seconds) {
        if (m_timer->fd < 0)
            return;
        itimerspec when{};
        const auto ns = qint64(std::llround(seconds * 1e9));
        when.it_value.tv_sec = time_t(ns / 1'000'000'000);
        when.it_value.tv_nsec = long(ns % 1'000'000'000);
        ::timerfd_settime(m_timer->fd, 0, &when, nullptr);
    }
    std::shared_ptr<TimerFd> m_timer;
};

} // namespace

void ScheduledTask::cancel() {
    if (!m_state || m_state->cancelled)
        return;
    m_state->cancelled = true;
    if (m_state->done)
        return; // it ran: nothing is left to stop (and stopping it would post work for nothing)
    if (const std::function<void()> onCancel = std::exchange(m_state->onCancel, {}))
        onCancel();
}

bool ScheduledTask::isPending() const {
    return m_state && !m_state->cancelled && !m_state->done;
}

// The delay of a repeating task that is waiting now; any thread may cancel the task while another re-arms it.
struct Scheduler::Repeat {
    std::mutex mutex;
    ScheduledTask step;
    bool stopped = false;
};

ScheduledTask Scheduler::every(double seconds, QObject *owner, std::function<void()> work) {
    ScheduledTask chain = makeTask();
    auto repeat = std::make_shared<Repeat>();
    setOnCancel(chain, [repeat] {
        const std::lock_guard lock(repeat->mutex);
        repeat->stopped = true;
        repeat->step.cancel();
    });
    armRepeat(seconds, owner, chain, repeat, std::make_shared<const std::function<void()>>(std::move(work)));
    return chain;
}

void Scheduler::armRepeat(double seconds, QObject *owner, const ScheduledTask &chain,
                          const std::shared_ptr<Repeat> &repeat,
                          const std::shared_ptr<const std::function<void()>> &work) {
    const std::lock_guard lock(repeat->mutex);
    if (repeat->stopped)
        return;
    repeat->step = after(seconds, owner, [this, seconds, owner, chain, repeat, work] {
        if (isCancelled(chain))
            return;
        armRepeat(seconds, owner, chain, repeat, work); // the next one first: it counts from this one
        (*work)();
    });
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
    // The timer goes as soon as its work is done: a deleteLater would post an event and so wake the owner's
    // thread a second time. The work may itself have deleted the owner, and with it the timer.
    QObject::connect(timer, &QTimer::timeout, owner, [timer, task, work = std::move(work)] {
        const QPointer<QTimer> self(timer);
        runTask(task, work);
        delete self.data();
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

ScheduledTask TimerScheduler::every(double seconds, QObject *owner, std::function<void()> work) {
    if (!owner)
        return Scheduler::every(seconds, owner, std::move(work));
    ScheduledTask task = makeTask();
    auto *timer = new QTimer(owner);
    timer->setTimerType(seconds >= coarseFrom ? Qt::CoarseTimer : Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, owner, [task, work = std::move(work)] {
        if (!isCancelled(task))
            work();
    });
    const QPointer<QTimer> weak(timer);
    setOnCancel(task, [weak] {
        if (weak) {
            weak->stop();
            weak->deleteLater(); // the work itself may be what cancels it
        }
    });
    timer->start(int(std::llround(std::max(0.0, seconds) * 1000.0)));
    return task;
}

std::shared_ptr<Alarm> TimerScheduler::alarm(QObject *owner, std::function<void()> ring) {
    auto timer = std::make_shared<TimerFd>();
    timer->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer->fd < 0) {
        // Without one the alarm never rings: a stuck worker then goes unnoticed, which the log says.
        qCWarning(lcThreads) << "Alarm: cannot make a kernel timer: errno" << errno;
        return std::make_shared<TimerFdAlarm>(std::move(timer));
    }
    auto *notifier = new QSocketNotifier(timer->fd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [timer, ring = std::move(ring)] {
        quint64 expirations = 0;
        if (::read(timer->fd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
            ring();
    });
    return std::make_shared<TimerFdAlarm>(std::move(timer));
}

Clock &systemClock() {
    static SystemClock clock;
    return clock;
}

Scheduler &timerScheduler() {
    static TimerScheduler scheduler;
    return scheduler;
}
