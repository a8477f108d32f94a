#include "BackgroundThread.h"
#include "Result.h"

#include <QCoreApplication>
#include <QImage>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

TEST(BackgroundThread, LowersOnlyTheCallingThreadAndOnlyOnce) {
    const int interface = BackgroundThread::niceValue();
    int lowered = 0, again = 0, sibling = 0;
    bool firstOk = false, secondOk = false;
    std::thread worker([&] {
        firstOk = BackgroundThread::yieldToInterface();
        lowered = BackgroundThread::niceValue();
        secondOk = BackgroundThread::yieldToInterface(); // a reused pool thread: no further step down
        again = BackgroundThread::niceValue();
        // A thread it starts inherits the lower priority.
        std::thread([&] { sibling = BackgroundThread::niceValue(); }).join();
    });
    worker.join();
    ASSERT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    const int expected = std::min(interface + BackgroundThread::niceIncrement, 19);
    EXPECT_EQ(lowered, expected);
    EXPECT_EQ(again, expected);
    EXPECT_EQ(sibling, expected);
    EXPECT_EQ(BackgroundThread::niceValue(), interface)
        << "the calling (interface) thread keeps its priority";
}

namespace {

struct Receiver : QObject {
    QList<int> values;
    QList<Qt::HANDLE> threads;
};

// Records the thread it is destroyed on: a callback's captures must end on the main thread, as they may hold
// objects of it.
struct Marker {
    std::shared_ptr<Qt::HANDLE> endedOn;
    Marker(std::shared_ptr<Qt::HANDLE> slot)
        : endedOn(std::move(slot)) {}
    Marker(Marker &&other) noexcept = default;
    Marker(const Marker &) = delete;
    ~Marker() {
        if (endedOn)
            *endedOn = QThread::currentThreadId();
    }
};

} // namespace

TEST(BackgroundThread, RunsTheWorkElsewhereAndHandsTheResultToItsOwnerOnTheMainThread) {
    QThreadPool pool;
    Receiver receiver;
    Qt::HANDLE workedOn = nullptr;
    BackgroundThread::run(
        pool, &receiver,
        [&workedOn] {
            workedOn = QThread::currentThreadId();
            return 42;
        },
        [](Receiver &r, int value) {
            r.values << value;
            r.threads << QThread::currentThreadId();
        });
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_TRUE(receiver.values.isEmpty()) << "delivered through the event loop, not on the worker";
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(receiver.values, QList<int>{42});
    EXPECT_EQ(receiver.threads.front(), QThread::currentThreadId());
    EXPECT_NE(workedOn, QThread::currentThreadId());
}

TEST(BackgroundThread, AResultForAnOwnerDestroyedMeanwhileIsDroppedOnTheMainThread) {
    QThreadPool pool;
    auto receiver = std::make_unique<Receiver>();
    QSemaphore ownerGone;
    bool delivered = false;
    const auto endedOn = std::make_shared<Qt::HANDLE>(nullptr);
    BackgroundThread::run(
        pool, receiver.get(),
        [&ownerGone] {
            ownerGone.acquire(); // finishes only after the owner has been destroyed
            return QImage(64, 64, QImage::Format_ARGB32);
        },
        [&delivered, marker = Marker(endedOn)](Receiver &, const QImage &) { delivered = true; });
    receiver.reset();
    ownerGone.release();
    ASSERT_TRUE(pool.waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(*endedOn, QThread::currentThreadId()) << "the callback and its captures end on the main thread";
}

TEST(BackgroundThread, AFailureArrivesAsAValue) {
    QThreadPool pool;
    Receiver receiver;
    std::optional<Result<int>> arrived;
    BackgroundThread::run(
        pool, &receiver,
        [] { return Result<int>(fail(QStringLiteral("read file"), QStringLiteral("gone"))); },
        [&arrived](Receiver &, Result<int> result) { arrived = std::move(result); });
    ASSERT_TRUE(pool.waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(arrived.has_value());
    ASSERT_FALSE(arrived->ok());
    EXPECT_EQ(arrived->failure().step, QStringLiteral("read file"));
}

TEST(BackgroundThread, WorkThatReturnsNothingReportsThatItHasEnded) {
    QThreadPool pool;
    Receiver receiver;
    std::atomic<bool> worked = false;
    bool ended = false;
    BackgroundThread::run(
        pool, &receiver, [&worked] { worked = true; }, [&](Receiver &) { ended = worked; });
    ASSERT_TRUE(pool.waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ended);
}
