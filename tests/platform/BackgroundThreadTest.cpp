#include "BackgroundThread.h"

#include <gtest/gtest.h>

#include <algorithm>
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
