// The pool of scratch buffers: reuse within the keep time, nothing kept after it, a bound on what is kept.
#include "BufferPool.h"

#include <QFile>
#include <QImage>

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

// The mapping that holds `address` ("start-end" from /proc/self/maps); empty when none does. Once unmapped,
// its addresses may soon be mapped again for something else: a mapping of exactly the same range is what
// tells.
QByteArray mappingOf(const void *address) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<quintptr>(address);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArray span = line.split(' ').value(0);
        const QList<QByteArray> range = span.split('-');
        if (range.size() == 2 && range[0].toULongLong(nullptr, 16) <= at &&
            at < range[1].toULongLong(nullptr, 16))
            return span;
    }
    return {};
}

TEST(BufferPool, KeepsNoMoreThanItsBoundAndUnmapsTheRest) {
    BufferPool pool(60s, 5 * megabytes);
    pool.give(LargeBuffer(3 * megabytes));
    LargeBuffer beyond(3 * megabytes);
    const uchar *data = beyond.data();
    const QByteArray mapping = mappingOf(data);
    ASSERT_FALSE(mapping.isEmpty());
    pool.give(std::move(beyond));
    EXPECT_EQ(pool.keptBytes(), 3 * megabytes);
    // By the pool's own thread, soon.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (mappingOf(data) == mapping && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_NE(mappingOf(data), mapping);
}

TEST(BufferPool, AnImageOverItsMemoryGivesItBackWhenItsLastCopyGoes) {
    BufferPool pool(60s);
    bool reused = true;
    QImage image = largeImage(QSize(1024, 1024), QImage::Format_RGB32, &pool, &reused);
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(reused);
    const uchar *bits = image.constBits();
    image.fill(Qt::red);
    QImage copy = image;
    image = QImage();
    EXPECT_EQ(pool.keptBytes(), 0u) << "a copy still holds it";
    copy = QImage();
    EXPECT_EQ(pool.keptBytes(), 4 * megabytes);
    const QImage again = largeImage(QSize(1024, 1024), QImage::Format_ARGB32, &pool, &reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(again.constBits(), bits);
    EXPECT_EQ(again.pixel(3, 3), QColor(Qt::red).rgb()) << "its contents are what the last image left";
    EXPECT_EQ(pool.keptBytes(), 0u);
}

} // namespace
