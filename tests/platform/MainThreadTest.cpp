#include "MainThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

int mainOnlyCalls = 0;

void mainOnlyEntryPoint() {
    VORMELIC_MAIN_THREAD_ONLY();
    ++mainOnlyCalls;
}

struct Owner : QObject {
    QList<int> seen;
    QList<Qt::HANDLE> threads;
    void take(int value) {
        seen << value;
        threads << QThread::currentThreadId();
    }
};

} // namespace

TEST(MainThreadTest, AnEntryPointOnTheMainThreadRuns) {
    EXPECT_TRUE(MainThread::isCurrent());
    const int before = mainOnlyCalls;
    mainOnlyEntryPoint();
    EXPECT_EQ(mainOnlyCalls, before + 1);
}

TEST(MainThreadTest, AnotherThreadIsNotTheMainThread) {
    bool current = true;
    std::thread([&] { current = MainThread::isCurrent(); }).join();
    EXPECT_FALSE(current);
}

TEST(MainThreadDeathTest, AnEntryPointCalledFromAnotherThreadAbortsNamingTheFunction) {
#if VORMELIC_THREAD_CHECKS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread(mainOnlyEntryPoint).join(), "main thread only: .*mainOnlyEntryPoint");
#else
    GTEST_SKIP() << "built without VORMELIC_THREAD_CHECKS";
#endif
}

TEST(MainThreadTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadWithItsOwner) {
    Owner owner;
    const QPointer<Owner> guard(&owner);
    std::thread([guard] { MainThread::post(guard, [](Owner &o) { o.take(7); }); }).join();
    EXPECT_TRUE(owner.seen.isEmpty()) << "delivered through the event loop, not on the posting thread";
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(owner.seen, QList<int>{7});
    EXPECT_EQ(owner.threads.front(), QThread::currentThreadId());
}

TEST(MainThreadTest, WorkPostedForAnOwnerThatIsGoneIsDropped) {
    auto owner = std::make_unique<Owner>();
    const QPointer<Owner> guard(owner.get());
    bool ran = false;
    std::thread([guard, &ran] { MainThread::post(guard, [&ran](Owner &) { ran = true; }); }).join();
    owner.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

TEST(MainThreadTest, AGuardedCallbackReachesItsOwnerOnlyWhileItExists) {
    auto owner = std::make_unique<Owner>();
    const std::function<void(int)> callback = MainThread::guarded(owner.get(), &Owner::take);
    callback(1);
    const auto lambda = MainThread::guarded(owner.get(), [](Owner &o, int a, int b) { o.take(a + b); });
    lambda(2, 3);
    EXPECT_EQ(owner->seen, (QList<int>{1, 5}));
    owner.reset();
    callback(4); // must neither crash nor reach freed memory
    lambda(5, 6);
}

TEST(MainThreadTest, AGuardedCallbackReturnsItsOwnersAnswerAndAnEmptyOneOnceItIsGone) {
    auto owner = std::make_unique<Owner>();
    owner->seen << 3;
    const std::function<bool()> hasSeen =
        MainThread::guarded(owner.get(), [](Owner &o) { return !o.seen.isEmpty(); });
    const std::function<QString(int)> text =
        MainThread::guarded(owner.get(), [](Owner &o, int n) { return QString::number(o.seen.front() * n); });
    EXPECT_TRUE(hasSeen());
    EXPECT_EQ(text(2), QStringLiteral("6"));
    owner.reset();
    EXPECT_FALSE(hasSeen());
    EXPECT_EQ(text(2), QString());
}

TEST(MainThreadTest, TheGonePathRunsWithTheCallbacksArgumentsOnceTheOwnerIsGone) {
    auto owner = std::make_unique<Owner>();
    QList<int> answered;
    const std::function<void(int)> callback =
        MainThread::guarded(owner.get(), &Owner::take, [&answered](int value) { answered << -value; });
    callback(1);
    owner.reset();
    callback(2);
    EXPECT_EQ(answered, QList<int>{-2}) << "the gone path answers only once the owner has gone";
}
