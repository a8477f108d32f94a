#include "SystemPasteboard.h"
#include "X11SelectionReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "FakeClipboardOwner.h"
#include "NoisyPng.h"
#include "X11Display.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

// The clipboard read on its own X connection, against owners that misbehave. The fake owner is a second X
// client run on a thread of the test: it offers one PNG and then stalls or leaves in the middle of the
// transfer, as a crashing or hung program would.

namespace {

constexpr int waitMs = 10'000; // generous for a loaded machine; a good run takes milliseconds
constexpr quint32 pngSeed = 7;

class X11SelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (x11DisplayMissing())
            GTEST_SKIP() << "no DISPLAY: the selection tests need an X server (scripts/test starts Xvfb)";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on the xcb platform (QT_QPA_PLATFORM=xcb is needed)";
    }
};

} // namespace

TEST_F(X11SelectionReaderTest, AnOwnerThatLeavesMidTransferEndsTheReadAtOnce) {
    FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::leavesMidTransfer);
    ASSERT_TRUE(owner.waitUntilOwning());
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty()) << reader.failure().toStdString();
    // A long step limit: the read must end because the owner left, not because it waited its time out.
    reader.setLimits({std::chrono::milliseconds(30'000), 64 * 1024 * 1024});

    const Result<QStringList> targets = reader.targets();
    ASSERT_TRUE(targets.ok()) << targets.failure().describe().toStdString();
    EXPECT_TRUE(targets.value().contains(QStringLiteral("image/png")));
    QElapsedTimer timer;
    timer.start();
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(owner.left());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("left")))
        << data.failure().describe().toStdString();
    EXPECT_LT(timer.elapsed(), 15'000);
}

TEST_F(X11SelectionReaderTest, AnOwnerThatNeverAnswersIsGivenUpAfterTheStepLimit) {
    FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::neverAnswers);
    ASSERT_TRUE(owner.waitUntilOwning());
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty());
    reader.setLimits({std::chrono::milliseconds(300), 64 * 1024 * 1024});
    ASSERT_TRUE(reader.targets().ok());
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("did not answer")))
        << data.failure().describe().toStdString();

    // A cancelled read ends at its next look, whatever the step limit.
    reader.setLimits({std::chrono::milliseconds(120'000), 64 * 1024 * 1024});
    std::atomic<bool> cancel{false};
    reader.setCancelled([&] { return cancel.load(); });
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const Result<QByteArray> cancelled = reader.read(QStringLiteral("image/png"));
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.failure().message.contains(QStringLiteral("no longer wanted")));
}

// An owner that keeps sending a byte now and then never misses a step limit; the read still ends by its
// overall deadline.
TEST_F(X11SelectionReaderTest, AnOwnerThatTricklesIsGivenUpByTheOverallDeadline) {
    FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::trickles);
    ASSERT_TRUE(owner.waitUntilOwning());
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty()) << reader.failure().toStdString();
    X11SelectionReader::Limits limits;
    limits.stepTimeout = std::chrono::milliseconds(2000); // many times the owner's pause
    limits.readTimeout = std::chrono::milliseconds(1500);
    reader.setLimits(limits);
    ASSERT_TRUE(reader.targets().ok());

    QElapsedTimer timer;
    timer.start();
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    const qint64 elapsed = timer.elapsed();
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("longer than 1500 ms")))
        << data.failure().describe().toStdString();
    EXPECT_GE(owner.sentBytes(), 3) << "the owner was not trickling";
    EXPECT_GE(elapsed, 1400);
    EXPECT_LT(elapsed, 1500 + 1000);
}

// An owner that announces more than the limit is refused before it sends anything.
TEST_F(X11SelectionReaderTest, AnAnnouncedTransferOverTheLimitIsRefusedBeforeItStarts) {
    FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::announcesTooMuch);
    ASSERT_TRUE(owner.waitUntilOwning());
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty());
    ASSERT_TRUE(reader.targets().ok());
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"), 100 * 1024 * 1024);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.failure().errorNumber, X11SelectionReader::tooLargeError)
        << data.failure().describe().toStdString();
    QTest::qWait(200); // an increment asked for would be on its way by now
    EXPECT_EQ(owner.sentBytes(), 0);
}

// The news that an owner took the clipboard reaches the reader's own connection some time after the owner
// did; a read of that very owner that begins in between must not take it for news of another owner.
TEST_F(X11SelectionReaderTest, LateNewsOfTheOwnerBeingReadDoesNotEndTheRead) {
    X11SelectionReader reader; // hears of every owner from here on
    ASSERT_TRUE(reader.failure().isEmpty()) << reader.failure().toStdString();
    for (int round = 0; round < 10; ++round) {
        FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::neverAnswers);
        ASSERT_TRUE(owner.waitUntilOwning());
        const Result<QStringList> targets = reader.targets(); // at once, as the board does on a change
        ASSERT_TRUE(targets.ok()) << "round " << round << ": " << targets.failure().describe().toStdString();
        EXPECT_TRUE(targets.value().contains(QStringLiteral("image/png")));
    }
}

TEST_F(X11SelectionReaderTest, NoOwnerMeansNoTargetsAndAnUnofferedTargetIsRefused) {
    {
        FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::neverAnswers);
        ASSERT_TRUE(owner.waitUntilOwning());
    } // it closed its connection: the clipboard has no owner
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Result<QStringList> targets = reader.targets();
            return targets.ok() && targets.value().isEmpty();
        },
        waitMs));
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("refused")));
}

// The board as the program uses it: an owner that leaves mid-transfer gives a change without an image, the
// failure is logged, and the next owner's image is read as usual.
TEST_F(X11SelectionReaderTest, TheBoardSurvivesAnOwnerThatLeavesAndReadsTheNextOne) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    SystemPasteboard board;
    ASSERT_TRUE(board.readsInBackground());
    board.setDataWanted(true);
    {
        const int before = board.changeCount();
        FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::leavesMidTransfer);
        ASSERT_TRUE(owner.waitUntilOwning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.left(); }, waitMs)) << "the board never asked";
        ASSERT_TRUE(QTest::qWaitFor([&] { return board.changeCount() > before; }, waitMs));
        for (const PasteboardItem &item : board.items())
            EXPECT_FALSE(item.has(PasteboardType::png));
    }

    const QByteArray png = noisyPng(64, 64, pngSeed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("next.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    QSignalSpy changed(&board, &Pasteboard::contentsChanged);
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return board.items().value(0).data(PasteboardType::png) == png; }, waitMs));
    xclip.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs));
}

// Data over the size limit is not taken; the board says so in the log and hands out the rest.
TEST_F(X11SelectionReaderTest, DataOverTheSizeLimitIsNotTaken) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    const QByteArray png = noisyPng(300, 300, pngSeed); // about 270 KB
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    ASSERT_TRUE(xclip.waitForStarted());
    X11SelectionReader reader;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Result<QStringList> targets = reader.targets();
            return targets.ok() && targets.value().contains(QStringLiteral("image/png"));
        },
        waitMs));
    const Result<QByteArray> small = reader.read(QStringLiteral("image/png"), 100 * 1024);
    ASSERT_FALSE(small.ok());
    EXPECT_TRUE(small.failure().message.contains(QStringLiteral("larger than")));
    const Result<QByteArray> whole = reader.read(QStringLiteral("image/png"));
    ASSERT_TRUE(whole.ok()) << whole.failure().describe().toStdString();
    EXPECT_TRUE(whole.value() == png);
    xclip.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs));
}

// Nobody receiving: another program's image is named, never transferred; once its data is wanted, the board
// reads the same contents again with the image, without counting a change.
TEST_F(X11SelectionReaderTest, ImagesAreTransferredOnlyWhileTheirDataIsWanted) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    SystemPasteboard board;
    ASSERT_TRUE(board.readsInBackground());
    const QByteArray png = noisyPng(64, 64, pngSeed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("named.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    const int before = board.changeCount();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.changeCount() > before; }, waitMs));
    ASSERT_EQ(board.items().size(), 1);
    EXPECT_TRUE(board.items()[0].has(PasteboardType::png));
    EXPECT_TRUE(board.items()[0].data(PasteboardType::png).isEmpty()) << "transferred while nobody wanted it";

    const int count = board.changeCount();
    board.setDataWanted(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return board.items().value(0).data(PasteboardType::png) == png; }, waitMs));
    EXPECT_EQ(board.changeCount(), count);
    xclip.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs));
}
