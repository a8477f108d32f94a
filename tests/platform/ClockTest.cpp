#include "ManualTime.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST(ManualTime, RunsDueTasksInOrderOfDueTimeThenScheduling) {
    ManualTime time;
    QObject owner;
    QStringList ran;
    time.after(0.6, &owner, [&] { ran << "fall"; });
    time.after(0.2, &owner, [&] { ran << "hover-a"; });
    time.after(0.2, &owner, [&] { ran << "hover-b"; });
    time.after(3.0, &owner, [&] { ran << "notice"; });

    time.advance(0.19);
    EXPECT_TRUE(ran.isEmpty());
    time.advance(0.01);
    EXPECT_EQ(ran, (QStringList{"hover-a", "hover-b"}));
    time.advance(10);
    EXPECT_EQ(ran, (QStringList{"hover-a", "hover-b", "fall", "notice"}));
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST(ManualTime, TaskSeesItsOwnDueTimeAndMayScheduleMore) {
    ManualTime time;
    const QDateTime start = time.now();
    QObject owner;
    QList<qint64> seenAt;
    time.after(1.0, &owner, [&] {
        seenAt << start.msecsTo(time.now());
        time.after(1.0, &owner, [&] { seenAt << start.msecsTo(time.now()); });
    });
    time.advance(5);
    EXPECT_EQ(seenAt, (QList<qint64>{1000, 2000}));
    EXPECT_EQ(start.msecsTo(time.now()), 5000);
}

TEST(ManualTime, CancelledTasksAndTasksOfDeadOwnersDoNotRun) {
    ManualTime time;
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    QObject keeper;
    ScheduledTask cancelled = time.after(1, &keeper, [&] { ++runs; });
    time.after(1, owner.get(), [&] { ++runs; });
    ScheduledTask kept = time.after(1, &keeper, [&] { runs += 10; });
    cancelled.cancel();
    owner.reset();
    EXPECT_EQ(time.pendingCount(), 1);
    EXPECT_TRUE(kept.isPending());
    time.advance(1);
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(kept.isPending());
    EXPECT_FALSE(cancelled.isPending());
}

TEST(ManualTime, AnAlarmRingsWhenItsLastSettingFallsDueUnlessCleared) {
    ManualTime time;
    QObject owner;
    int rings = 0;
    const std::shared_ptr<Alarm> alarm = time.alarm(&owner, [&] { ++rings; });
    alarm->set(2);
    time.advance(1.9);
    EXPECT_EQ(rings, 0);
    time.advance(0.1);
    EXPECT_EQ(rings, 1);
    time.advance(5);
    EXPECT_EQ(rings, 1) << "once per setting";

    alarm->set(1);
    time.advance(0.5);
    alarm->set(1); // set again: the first setting no longer counts
    time.advance(0.6);
    EXPECT_EQ(rings, 1);
    time.advance(0.4);
    EXPECT_EQ(rings, 2);

    alarm->set(1);
    alarm->clear();
    time.advance(2);
    EXPECT_EQ(rings, 2);
    EXPECT_EQ(time.pendingCount(), 0) << "alarms are no tasks";
}

// The kernel keeps the time of a TimerScheduler alarm: a worker sets and clears it without waking the
// owner's thread, which hears of it only when it rings.
TEST(TimerScheduler, AnAlarmSetOnAnotherThreadRingsOnceOnItsOwnersThreadUnlessCleared) {
    TimerScheduler scheduler;
    QObject owner;
    std::atomic<int> rings = 0;
    QThread *rangOn = nullptr;
    const std::shared_ptr<Alarm> alarm = scheduler.alarm(&owner, [&] {
        ++rings;
        rangOn = QThread::currentThread();
    });
    std::thread([&] {
        alarm->set(60);
        alarm->clear();
        alarm->set(60);
        alarm->set(0.01); // set again: only this one counts
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rings == 1; }, 5000));
    EXPECT_EQ(rangOn, QThread::currentThread());
    QTest::qWait(50);
    EXPECT_EQ(rings, 1);

    auto gone = std::make_unique<QObject>();
    const std::shared_ptr<Alarm> orphan = scheduler.alarm(gone.get(), [&] { rings += 10; });
    gone.reset();
    std::thread([&] { orphan->set(0.01); }).join();
    QTest::qWait(50);
    EXPECT_EQ(rings, 1) << "no ring once the owner is gone";
}

TEST(TimerScheduler, ACancelledDelayStopsItsTimerSoNothingWakesForIt) {
    TimerScheduler scheduler;
    QObject owner;
    int runs = 0;
    ScheduledTask cancelled = scheduler.after(5, &owner, [&] { ++runs; });
    const QList<QTimer *> timers = owner.findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.first()->isActive());
    EXPECT_EQ(timers.first()->timerType(), Qt::CoarseTimer) << "a long delay may be batched";
    cancelled.cancel();
    EXPECT_FALSE(timers.first()->isActive());
    EXPECT_FALSE(cancelled.isPending());

    ScheduledTask soon = scheduler.after(0.01, &owner, [&] { runs += 10; });
    EXPECT_TRUE(soon.isPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs != 0; }, 5000));
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(soon.isPending());
    soon.cancel(); // after the run: nothing happens
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.findChildren<QTimer *>().isEmpty()) << "each delay's timer goes once done";
}

TEST(TimerScheduler, ATaskWhoseOwnerWentDoesNotRun) {
    TimerScheduler scheduler;
    bool ran = false;
    auto owner = std::make_unique<QObject>();
    ScheduledTask task = scheduler.after(0.01, owner.get(), [&] { ran = true; });
    owner.reset();
    task.cancel(); // its timer went with the owner
    QTest::qWait(50);
    EXPECT_FALSE(ran);
}

// A delay that ran leaves nothing behind that would wake its thread once more: its timer goes at once rather
// than by a posted deletion, and cancelling the task afterwards (as work that re-arms itself does) posts
// nothing either.
TEST(TimerScheduler, ADelayThatRanPostsNothingMore) {
    QObject owner;
    // Deletions posted for the owner's timers, seen as they are delivered.
    struct PostedDeletions : QObject {
        QObject *owner = nullptr;
        int count = 0;
        bool eventFilter(QObject *object, QEvent *event) override {
            if (event->type() == QEvent::DeferredDelete && object->parent() == owner)
                ++count;
            return false;
        }
    } posted;
    posted.owner = &owner;
    QCoreApplication::instance()->installEventFilter(&posted);
    TimerScheduler scheduler;
    int runs = 0;
    ScheduledTask task;
    task = scheduler.after(0.01, &owner, [&] {
        ++runs;
        task.cancel(); // the task that is running: done already
        task = scheduler.after(60, &owner, [] {});
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::instance()->removeEventFilter(&posted);
    EXPECT_EQ(posted.count, 0);
    EXPECT_EQ(owner.findChildren<QTimer *>().size(), 1) << "only the next delay's timer";
    task.cancel();
}

TEST(ManualTime, RepeatingWorkRunsAtEachIntervalUntilCancelled) {
    ManualTime time;
    const QDateTime start = time.now();
    QObject owner;
    QList<qint64> ranAt;
    ScheduledTask task = time.every(1.0, &owner, [&] { ranAt << start.msecsTo(time.now()); });
    time.advance(3.5);
    EXPECT_EQ(ranAt, (QList<qint64>{1000, 2000, 3000}));
    EXPECT_TRUE(task.isPending());
    task.cancel();
    time.advance(5);
    EXPECT_EQ(ranAt.size(), 3);
    EXPECT_EQ(time.pendingCount(), 0);

    // Work that cancels its own repetition runs no more.
    int runs = 0;
    ScheduledTask self;
    self = time.every(1.0, &owner, [&] {
        if (++runs == 2)
            self.cancel();
    });
    time.advance(10);
    EXPECT_EQ(runs, 2);
}

// Repeating work keeps one timer for all its runs, and the timer goes when the work is cancelled.
TEST(TimerScheduler, RepeatingWorkKeepsOneTimerUntilCancelled) {
    TimerScheduler scheduler;
    QObject owner;
    int runs = 0;
    ScheduledTask task = scheduler.every(0.01, &owner, [&] { ++runs; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 3; }, 5000));
    EXPECT_EQ(owner.findChildren<QTimer *>().size(), 1);
    task.cancel();
    const int stoppedAt = runs;
    QTest::qWait(50);
    EXPECT_EQ(runs, stoppedAt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.findChildren<QTimer *>().isEmpty());
}
