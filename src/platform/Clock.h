#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>

#include <functional>
#include <memory>

// "Now", injected wherever a behaviour depends on the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// Handle of one delayed task; cancelling it keeps the task from running. Copies share the task.
class ScheduledTask {
public:
    ScheduledTask() = default;
    void cancel();
    bool isPending() const;
    explicit operator bool() const { return isPending(); }

private:
    friend class Scheduler;
    struct State {
        // A task of a worker thread may be cancelled there while a test's clock runs it elsewhere.
        std::atomic<bool> cancelled = false;
        std::atomic<bool> done = false;
        std::function<void()> onCancel; // lets the scheduler drop what would wake it for nothing
    };
    std::shared_ptr<State> m_state;
};

// A deadline that any thread may set and clear, and that rings on its owner's thread when it passes: a
// worker thread keeps time for itself and is still noticed when it gets stuck, without the owner's thread
// waking while all goes well.
class Alarm {
public:
    virtual ~Alarm() = default;
    // Rings once, this long from now, unless cleared or set again first.
    virtual void set(double seconds) = 0;
    virtual void clear() = 0;
};

// One-shot delayed work, bound to an owner: a task whose owner is gone does not run. Asked for on the
// owner's thread (the main thread, or a worker's for work it times itself); a test's scheduler may run the
// work on the thread that moves its time instead, so a worker posts such work to itself.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) = 0;
    // Runs the work every `seconds` until the task is cancelled or the owner is gone; each wait counts from
    // the start of the run before it. By default a delay re-armed before each run.
    virtual ScheduledTask every(double seconds, QObject *owner, std::function<void()> work);
    // Made on the owner's thread; ring runs there, never after the owner is gone.
    virtual std::shared_ptr<Alarm> alarm(QObject *owner, std::function<void()> ring) = 0;

protected:
    struct Repeat;
    void armRepeat(double seconds, QObject *owner, const ScheduledTask &chain,
                   const std::shared_ptr<Repeat> &repeat,
                   const std::shared_ptr<const std::function<void()>> &work);
    static ScheduledTask makeTask();
    // Runs the work unless the task was cancelled or already ran.
    static void runTask(const ScheduledTask &task, const std::function<void()> &work);
    static bool isCancelled(const ScheduledTask &task);
    static void setOnCancel(const ScheduledTask &task, std::function<void()> onCancel);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// Backed by a single-shot QTimer that the owner owns; a cancelled task's timer stops at once, so a cancelled
// delay wakes nobody. Delays of coarseFrom and more may fire up to 5 % early or late, which lets the
// system batch them with other wakeups. Repeating work keeps one repeating timer, so that each run costs no
// timer made and dropped.
// Its alarms are kernel timers (timerfd) that the owner's event loop watches: setting and clearing one
// from another thread wakes nobody.
class TimerScheduler final : public Scheduler {
public:
    static constexpr double coarseFrom = 1.0; // seconds
    ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) override;
    ScheduledTask every(double seconds, QObject *owner, std::function<void()> work) override;
    std::shared_ptr<Alarm> alarm(QObject *owner, std::function<void()> ring) override;
};

// The process-wide real clock and scheduler.
Clock &systemClock();
Scheduler &timerScheduler();
