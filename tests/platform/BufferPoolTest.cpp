// The pool of scratch buffers: reuse within the keep time, nothing kept after it, a bound on what is kept.
#include "BufferPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr size_t megabytes = size_t(1) << 20;

TEST(BufferPool, ABufferGivenBackIsTakenAgainForTheSameSize) {
    BufferPool pool(60s);
    LargeBuffer first = pool.take(3 * megabytes);
    ASSERT_FALSE(first.isNull());
    const uchar *data = first.data();
    first.data()[0] = 42;
    pool.give(std::move(first));
    EXPECT_EQ(pool.keptBytes(), 3 * megabytes);
    const LargeBuffer again = pool.take(3 * megabytes);
    EXPECT_EQ(again.data(), data);
    EXPECT_EQ(again.data()[0], 42) << "a kept buffer keeps what its last user left";
    EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(BufferPool, OnlyABufferOfAFittingSizeIsReused) {
    BufferPool pool(60s);
    LargeBuffer kept = pool.take(8 * megabytes);
    const uchar *data = kept.data();
    pool.give(std::move(kept));
    const LargeBuffer larger = pool.take(9 * megabytes);
    EXPECT_NE(larger.data(), data) << "too small";
    const LargeBuffer muchSmaller = pool.take(3 * megabytes);
    EXPECT_NE(muchSmaller.data(), data) << "more than twice the size asked for";
    EXPECT_EQ(pool.keptBytes(), 8 * megabytes);
    const LargeBuffer fitting = pool.take(5 * megabytes);
    EXPECT_EQ(fitting.data(), data);
}

TEST(BufferPool, NothingIsKeptOnceTheKeepTimeHasPassed) {
    BufferPool pool(50ms);
    pool.give(pool.take(3 * megabytes));
    pool.give(LargeBuffer(4 * megabytes));
    EXPECT_EQ(pool.keptBytes(), 7 * megabytes);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (pool.keptBytes() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.keptBytes(), 0u);
    // And again after the pool went empty (its thread ended).
    pool.give(LargeBuffer(3 * megabytes));
    EXPECT_EQ(pool.keptBytes(), 3 * megabytes);
    while (pool.keptBytes() > 0 && std::chrono::steady_clock::now() < deadline + 20s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(BufferPool, KeepsNoMoreThanItsBound) {
    BufferPool pool(60s, 5 * megabytes);
    pool.give(LargeBuffer(3 * megabytes));
    pool.give(LargeBuffer(3 * megabytes));
    EXPECT_EQ(pool.keptBytes(), 3 * megabytes);
}

} // namespace
