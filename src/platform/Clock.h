#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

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
        bool cancelled = false;
        bool done = false;
        std::function<void()> onCancel; // lets the scheduler drop what would wake it for nothing
    };
    std::shared_ptr<State> m_state;
};

// One-shot delayed work on the main thread, bound to an owner: a task whose owner is gone does not run.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) = 0;

protected:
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
// system batch them with other wakeups.
class TimerScheduler final : public Scheduler {
public:
    static constexpr double coarseFrom = 1.0; // seconds
    ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) override;
};

// The process-wide real clock and scheduler.
Clock &systemClock();
Scheduler &timerScheduler();
