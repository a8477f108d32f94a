#include "ScreenshotWatcher.h"
#include "FolderLister.h"
#include "ImageFile.h"
#include "ImageFixtures.h"
#include "ManualTime.h"
#include "ReceptionFixture.h"

#include <QDir>
#include <QSemaphore>
#include <QTest>

#include <cerrno>
#include <linux/capability.h>
#include <memory>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 8000; // generous upper bound for the real-time paths; passing tests return far sooner

// Records what one watcher reports.
struct Reports {
    QStringList files;
    int changes = 0;
    QList<bool> availability;
    int denied = 0;

    int count(const QString &path) const { return int(files.count(path)); }
};

std::unique_ptr<ScreenshotWatcher> makeWatcher(const QString &folder, Reports &reports, bool allImages = true,
                                               ReadDirectory read = {}, Clock &clock = systemClock(),
                                               Scheduler &scheduler = timerScheduler()) {
    auto watcher = std::make_unique<ScreenshotWatcher>(
        QUrl::fromLocalFile(folder), allImages, std::move(read),
        [&reports](const QUrl &url) { reports.files << url.toLocalFile(); },
        [&reports] { ++reports.changes; }, clock, scheduler);
    watcher->onAvailability = [&reports](bool available) { reports.availability << available; };
    watcher->onPermissionDenied = [&reports] { ++reports.denied; };
    return watcher;
}

// Waits for the first listing of a session, and one more full look after that.
void waitForScans(const Reports &reports, int more) {
    const int target = reports.changes + more;
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes >= target; }, waitMs));
}

// Root reads every folder; for the permission tests the calling thread (and threads it starts) give up the
// capabilities that bypass file permissions, and get them back afterwards.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride() {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFileAccessOverride() {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool denies() const { return ::geteuid() != 0 || m_changed; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

class ScreenshotWatcherTest : public ::testing::Test {
protected:
    FolderTree tree;
    QString folder = tree.make(QStringLiteral("watched"));
    QString file(const QString &name) const { return folder + u'/' + name; }
};

} // namespace

TEST_F(ScreenshotWatcherTest, NewImageReportedOnceAfterItSettlesAndAgainWhenRewritten) {
    writeBytes(file(QStringLiteral("before.png")), encodedImage(20, 10, Qt::red));
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    EXPECT_EQ(reports.availability.value(0), true);

    const QString shot = file(QStringLiteral("shot.png"));
    writeBytes(shot, encodedImage(30, 20, Qt::blue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 1; }, waitMs));
    waitForScans(reports, 2); // the steady rescan looks again: nothing more
    EXPECT_EQ(reports.files, QStringList{shot}) << "a file present before the watcher is never delivered";

    writeBytes(shot, encodedImage(31, 20, Qt::green)); // rewritten in place: settles anew
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 2; }, waitMs));
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, FileWrittenInChunksIsReportedOnceAndComplete) {
    const struct {
        const char *name;
        QByteArray bytes;
    } table[] = {
        {"slow.png", encodedImage(400, 300, Qt::darkCyan, "PNG")},
        {"slow.jpg", encodedImage(400, 300, Qt::darkCyan, "JPEG", 90)},
    };
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const QString path = file(QString::fromLatin1(row.name));
        constexpr int chunks = 6;
        const qsizetype chunk = row.bytes.size() / chunks + 1;
        QByteArray reportedBytes;
        for (qsizetype at = 0; at < row.bytes.size(); at += chunk) {
            writeBytes(path, row.bytes.mid(at, chunk), QIODevice::Append);
            if (at + chunk >= row.bytes.size())
                break; // the writer closed the complete file: it may be taken at once
            QTest::qWait(120);
            EXPECT_EQ(reports.count(path), 0) << "reported at " << at;
        }
        // A truncated file that stays still for several looks is not taken either.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(path) == 1; }, waitMs));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), row.bytes);
        EXPECT_TRUE(readImageFile(path).ok());
    }
    waitForScans(reports, 2);
    EXPECT_EQ(reports.files.size(), 2);
}

TEST_F(ScreenshotWatcherTest, TruncatedImageStaysUnreportedUntilItIsFinished) {
    const struct {
        const char *name;
        QByteArray bytes;
    } table[] = {
        {"half.png", encodedImage(300, 200, Qt::magenta, "PNG")},
        {"half.jpeg", encodedImage(300, 200, Qt::magenta, "JPEG", 85)},
    };
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const QString path = file(QString::fromLatin1(row.name));
        writeBytes(path, row.bytes.left(row.bytes.size() - 40));
        waitForScans(reports, 3); // several looks at an unchanged, unfinished file
        EXPECT_EQ(reports.count(path), 0);
        writeBytes(path, row.bytes.right(40), QIODevice::Append);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(path) == 1; }, waitMs));
    }
}

TEST_F(ScreenshotWatcherTest, OnlyImageFilesAreCandidates) {
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    const QByteArray png = encodedImage(8, 8, Qt::yellow);
    writeBytes(file(QStringLiteral("notes.txt")), "not an image");
    writeBytes(file(QStringLiteral(".hidden.png")), png);
    writeBytes(file(QStringLiteral("picture.bmp")), encodedImage(8, 8, Qt::yellow, "BMP"));
    writeBytes(file(QStringLiteral("noextension")), png);
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("folder.png"))));
    writeBytes(file(QStringLiteral("SHOUT.PNG")), png);
    writeBytes(file(QStringLiteral("Mixed.JpG")), encodedImage(8, 8, Qt::yellow, "JPEG"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.files.size() >= 2; }, waitMs));
    waitForScans(reports, 2);
    QStringList files = reports.files;
    files.sort();
    EXPECT_EQ(files, (QStringList{file(QStringLiteral("Mixed.JpG")), file(QStringLiteral("SHOUT.PNG"))}));
}

TEST_F(ScreenshotWatcherTest, FileRenamedIntoTheFolderCounts) {
    const QString outside = tree.make(QStringLiteral("elsewhere")) + QStringLiteral("/incoming.part");
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    writeBytes(outside, encodedImage(50, 40, Qt::cyan));
    const QString target = file(QStringLiteral("moved.png"));
    ASSERT_TRUE(QFile::rename(outside, target));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(target) == 1; }, waitMs));
}

TEST_F(ScreenshotWatcherTest, ClosedOrMovedInCompleteFileIsTakenWithoutWaitingForLooks) {
    // The clock never moves: no debounced or steady rescan runs, so only inotify's word that the writer is
    // done (or that the file was moved in) can settle these files.
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    auto watcher = makeWatcher(folder, reports, true, {}, time, time);
    watcher->start();
    waitForScans(reports, 1);
    const QString written = file(QStringLiteral("written.png"));
    writeBytes(written, encodedImage(50, 40, Qt::cyan));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(written) == 1; }, waitMs));
    const QString outside = tree.make(QStringLiteral("elsewhere")) + QStringLiteral("/incoming.part");
    writeBytes(outside, encodedImage(60, 40, Qt::darkGreen));
    const QString moved = file(QStringLiteral("moved.png"));
    ASSERT_TRUE(QFile::rename(outside, moved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(moved) == 1; }, waitMs));
    // An unfinished file closed by its writer is not taken; it is once its end is written.
    const QString half = file(QStringLiteral("half.png"));
    const QByteArray png = encodedImage(70, 40, Qt::darkRed);
    writeBytes(half, png.left(png.size() - 20));
    QTest::qWait(300);
    EXPECT_EQ(reports.count(half), 0);
    writeBytes(half, png.right(20), QIODevice::Append);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(half) == 1; }, waitMs));
    EXPECT_EQ(reports.files, (QStringList{written, moved, half}));
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, QuietFolderIsNotListedOnEveryRescan) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    std::atomic<int> listings = 0;
    Reports reports;
    auto watcher = makeWatcher(
        folder, reports, true,
        [&](const QString &path) {
            ++listings;
            return FolderLister::readFolder(path);
        },
        time, time);
    watcher->start();
    waitForScans(reports, 1);
    EXPECT_EQ(listings.load(), 1);
    for (int i = 0; i < 5; ++i) { // steady rescans of a quiet folder look at the folder alone
        const int before = reports.changes;
        time.advance(ScreenshotWatcher::rescanInterval);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes > before; }, waitMs));
    }
    EXPECT_EQ(listings.load(), 1);
    EXPECT_EQ(reports.availability.last(), true);

    writeBytes(file(QStringLiteral("notes.txt")), "an event makes the next rescan list the folder");
    QTest::qWait(200); // the event reaches the watcher (no outcome is expected before the clock moves)
    const int before = reports.changes;
    time.advance(ScreenshotWatcher::rescanInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes > before; }, waitMs));
    EXPECT_EQ(listings.load(), 2);

    // And now and then it is listed regardless.
    for (double waited = 0; waited <= ScreenshotWatcher::fullRescanInterval; waited += 1) {
        const int changes = reports.changes;
        time.advance(ScreenshotWatcher::rescanInterval);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes > changes; }, waitMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return listings.load() == 3; }, waitMs));
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, DeletedFolderIsUnavailableUntilRecreated) {
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    ASSERT_EQ(reports.availability.last(), true);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !reports.availability.isEmpty() && !reports.availability.last(); }, waitMs));
    waitForScans(reports, 0);
    const int changesWhileGone = reports.changes;
    QTest::qWait(1200); // listings fail meanwhile: no consumed listing, no onChange
    EXPECT_EQ(reports.changes, changesWhileGone);
    EXPECT_FALSE(reports.availability.last());

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.availability.last(); }, waitMs));
    const QString shot = file(QStringLiteral("after.png"));
    writeBytes(shot, encodedImage(10, 10, Qt::gray));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 1; }, waitMs));
}

TEST_F(ScreenshotWatcherTest, FolderMadeUnreadablePausesTheWatcher) {
    WithoutFileAccessOverride noOverride;
    if (!noOverride.denies())
        GTEST_SKIP() << "running as root without the means to drop the file-access capabilities";
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    ASSERT_EQ(reports.availability.last(), true);

    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.denied > 0; }, waitMs));
    EXPECT_EQ(reports.denied, 1);
    EXPECT_FALSE(reports.availability.last());
    EXPECT_TRUE(watcher->permissionPaused());
    EXPECT_FALSE(watcher->isRunning());

    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    watcher->start(); // paused for good: a new watcher is needed once access is back
    EXPECT_FALSE(watcher->isRunning());
    const int changes = reports.changes;
    QTest::qWait(300);
    EXPECT_EQ(reports.changes, changes);
    EXPECT_EQ(reports.denied, 1);
}

TEST_F(ScreenshotWatcherTest, ManyFilesAtOnceAreEachReportedOnce) {
    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    watcher->start();
    waitForScans(reports, 1);
    const QByteArray png = encodedImage(4, 4, Qt::black);
    constexpr int count = 1000;
    for (int i = 0; i < count; ++i)
        writeBytes(file(QStringLiteral("many-%1.png").arg(i, 4, 10, QLatin1Char('0'))), png);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.files.size() >= count; }, 30000))
        << reports.files.size();
    waitForScans(reports, 2);
    EXPECT_EQ(reports.files.size(), count);
    EXPECT_EQ(QSet<QString>(reports.files.cbegin(), reports.files.cend()).size(), count);
}

TEST_F(ScreenshotWatcherTest, DesktopWatcherTakesOnlyTaggedScreenshotsUnlessAskedForAllImages) {
    const QString desktop = ScreenshotWatcher::desktop();
    ASSERT_TRUE(QDir().mkpath(desktop));
    const QString untagged = desktop + QStringLiteral("/photo.png");
    const QString tagged = desktop + QStringLiteral("/Screenshot.png");
    Reports onlyTagged, all;
    auto desktopWatcher = makeWatcher(desktop, onlyTagged, false);
    auto allWatcher = makeWatcher(desktop, all, true);
    auto elsewhere = makeWatcher(folder, all, false);
    EXPECT_TRUE(desktopWatcher->onlyTaggedScreenshots());
    EXPECT_FALSE(allWatcher->onlyTaggedScreenshots());
    EXPECT_FALSE(elsewhere->onlyTaggedScreenshots());
    desktopWatcher->start();
    allWatcher->start();
    waitForScans(onlyTagged, 1);

    // Written aside and tagged there, then moved in whole, as a capture tool does.
    const QString aside = tree.make(QStringLiteral("aside")) + QStringLiteral("/Screenshot.png");
    writeBytes(aside, encodedImage(12, 12, Qt::red));
    if (::setxattr(QFile::encodeName(aside).constData(), "user.com.apple.metadata:kMDItemIsScreenCapture",
                   "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system: errno " << errno;
    ASSERT_TRUE(QFile::rename(aside, tagged));
    writeBytes(untagged, encodedImage(12, 12, Qt::green));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return onlyTagged.count(tagged) == 1 && all.files.size() == 2; }, waitMs));
    waitForScans(onlyTagged, 2);
    EXPECT_EQ(onlyTagged.files, QStringList{tagged});
}

TEST_F(ScreenshotWatcherTest, StalledListingIsReportedUnavailableAndNothingOverlapsIt) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    QSemaphore release;
    std::atomic<int> calls = 0;
    Reports reports;
    auto watcher = makeWatcher(
        folder, reports, true,
        [&](const QString &path) {
            ++calls;
            release.acquire();
            return FolderLister::readFolder(path);
        },
        time, time);
    watcher->start();
    QTest::qWait(50);
    time.advance(ScreenshotWatcher::stallTimeout - 0.1);
    EXPECT_TRUE(reports.availability.isEmpty());
    time.advance(0.1);
    EXPECT_EQ(reports.availability, QList<bool>{false});
    time.advance(3 * ScreenshotWatcher::rescanInterval); // ticks find the listing in flight
    QTest::qWait(50);
    EXPECT_EQ(calls.load(), 1);

    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes == 1; }, waitMs));
    EXPECT_EQ(reports.availability, (QList<bool>{false, true}));
    release.release(100); // later listings run freely
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, OutcomeOfAListingInFlightAtStopIsDropped) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    QSemaphore release;
    Reports reports;
    auto watcher = makeWatcher(
        folder, reports, true,
        [&](const QString &path) {
            release.acquire();
            return FolderLister::readFolder(path);
        },
        time, time);
    watcher->start();
    watcher->stop();
    release.release();
    QTest::qWait(200);
    EXPECT_EQ(reports.changes, 0);
    EXPECT_TRUE(reports.availability.isEmpty());
    EXPECT_TRUE(reports.files.isEmpty());
}

TEST_F(ScreenshotWatcherTest, ImageThatNeverCompletesIsGivenUpUntilRewritten) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    auto watcher = makeWatcher(folder, reports, true, {}, time, time);
    const QString path = file(QStringLiteral("broken.png"));
    const QByteArray png = encodedImage(64, 64, Qt::red);
    writeBytes(path, png.left(png.size() / 2));
    watcher->start();
    // Each step runs the due rescans: exactly one listing per second of manual time.
    auto step = [&] {
        const int before = reports.changes;
        time.advance(1.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes > before; }, waitMs));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes == 1; }, waitMs));
    for (int i = 0; i < 12; ++i)
        step();
    EXPECT_TRUE(reports.files.isEmpty());
    const int changes = reports.changes;
    time.advance(ScreenshotWatcher::rescanInterval / 2); // given up: no quick rescan any more
    QTest::qWait(100);
    EXPECT_EQ(reports.changes, changes);
    time.advance(ScreenshotWatcher::rescanInterval / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes > changes; }, waitMs));

    writeBytes(path, png); // rewritten: a new stamp, and now complete
    step();
    step();
    EXPECT_EQ(reports.files, QStringList{path});
    watcher->stop();
}

TEST(ScreenshotWatcherPermissionTest, PermissionErrorsAtAnyDepth) {
    const Failure denied = Failure::fromErrno(QStringLiteral("list folder"), EACCES);
    const Failure notPermitted = Failure::fromErrno(QStringLiteral("open"), EPERM);
    const Failure missing = Failure::fromErrno(QStringLiteral("list folder"), ENOENT);
    const Failure outer = Failure{QStringLiteral("restore"), 0, QStringLiteral("outer"), {}};
    EXPECT_TRUE(ScreenshotWatcher::isPermissionError(denied));
    EXPECT_TRUE(ScreenshotWatcher::isPermissionError(notPermitted));
    EXPECT_FALSE(ScreenshotWatcher::isPermissionError(missing));
    EXPECT_FALSE(ScreenshotWatcher::isPermissionError(outer));
    EXPECT_TRUE(ScreenshotWatcher::isPermissionError(outer.wrapping(missing.wrapping(denied))));
    EXPECT_FALSE(ScreenshotWatcher::isPermissionError(outer.wrapping(missing)));
}

TEST_F(ScreenshotWatcherTest, ListingDeniedByTheReaderPausesOnce) {
    Reports reports;
    auto watcher = makeWatcher(folder, reports, true, [](const QString &) -> Result<QStringList> {
        return Failure{QStringLiteral("read"), 0, {}, {}}.wrapping(
            Failure::fromErrno(QStringLiteral("open"), EPERM));
    });
    watcher->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.denied == 1; }, waitMs));
    EXPECT_EQ(reports.availability, QList<bool>{false});
    EXPECT_EQ(reports.changes, 0);
    EXPECT_TRUE(watcher->permissionPaused());
}

TEST_F(ScreenshotWatcherTest, OtherListingFailuresKeepTheWatcherRunning) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    auto watcher = makeWatcher(
        folder, reports, true,
        [](const QString &) -> Result<QStringList> {
            return Failure::fromErrno(QStringLiteral("list"), EIO);
        },
        time, time);
    watcher->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.availability.size() == 1; }, waitMs));
    time.advance(ScreenshotWatcher::rescanInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.availability.size() == 2; }, waitMs));
    EXPECT_EQ(reports.availability, (QList<bool>{false, false}));
    EXPECT_EQ(reports.denied, 0);
    EXPECT_TRUE(watcher->isRunning());
    watcher->stop();
}
