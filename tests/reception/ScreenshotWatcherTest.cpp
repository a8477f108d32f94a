#include "ScreenshotWatcher.h"
#include "FolderLister.h"
#include "ImageCompleteness.h"
#include "ImageFile.h"
#include "ImageFixtures.h"
#include "ManualTime.h"
#include "ReceptionFixture.h"
#include "StuckListing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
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
    // Steady looks of a quiet folder that found nothing to report, counted on the I/O thread (shared: an
    // I/O thread left behind at teardown may still count).
    std::shared_ptr<std::atomic<int>> foundNothing = std::make_shared<std::atomic<int>>(0);

    int count(const QString &path) const { return int(files.count(path)); }
    // Every look whose outcome the main thread applied reports availability; the watchdog of a look that is
    // slow to come back reports the opposite, and is no look. A steady look that found the folder as it was
    // reports nothing.
    int looks() const { return int(availability.count(true)) + foundNothing->load(); }
    // The seams the test wants, plus the count of quiet looks.
    ListerSeams counting(ListerSeams seams = {}) const {
        seams.foundNothing = [count = foundNothing] { ++*count; };
        return seams;
    }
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
    watcher->setSeams(reports.counting());
    return watcher;
}

// Waits for the first listing of a session, and more looks after that.
void waitForScans(const Reports &reports, int more) {
    const int target = reports.looks() + more;
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.looks() >= target; }, waitMs));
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
    // A watcher of the folder that has made its first look.
    std::unique_ptr<ScreenshotWatcher> watching(Reports &reports) {
        auto watcher = makeWatcher(folder, reports);
        watcher->start();
        waitForScans(reports, 1);
        return watcher;
    }
};

// One picture written as a PNG (`stem`.png) and as a JPEG (`stem`.`jpegSuffix`).
struct EncodedFile {
    QString name;
    QByteArray bytes;
};
QList<EncodedFile> pngAndJpeg(const QString &stem, const QString &jpegSuffix, QSize size,
                              Qt::GlobalColor colour, int jpegQuality) {
    return {
        {stem + QStringLiteral(".png"), encodedImage(size.width(), size.height(), colour, "PNG")},
        {stem + u'.' + jpegSuffix, encodedImage(size.width(), size.height(), colour, "JPEG", jpegQuality)}};
}

} // namespace

TEST_F(ScreenshotWatcherTest, NewImageReportedOnceAfterItSettlesAndAgainWhenRewritten) {
    writeBytes(file(QStringLiteral("before.png")), encodedImage(20, 10, Qt::red));
    Reports reports;
    auto watcher = watching(reports);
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
    const auto table =
        pngAndJpeg(QStringLiteral("slow"), QStringLiteral("jpg"), QSize(400, 300), Qt::darkCyan, 90);
    Reports reports;
    auto watcher = watching(reports);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name.toStdString());
        const QString path = file(row.name);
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
    const auto table =
        pngAndJpeg(QStringLiteral("half"), QStringLiteral("jpeg"), QSize(300, 200), Qt::magenta, 85);
    Reports reports;
    auto watcher = watching(reports);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name.toStdString());
        const QString path = file(row.name);
        writeBytes(path, row.bytes.left(row.bytes.size() - 40));
        waitForScans(reports, 3); // several looks at an unchanged, unfinished file
        EXPECT_EQ(reports.count(path), 0);
        writeBytes(path, row.bytes.right(40), QIODevice::Append);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(path) == 1; }, waitMs));
    }
}

TEST_F(ScreenshotWatcherTest, OnlyImageFilesAreCandidates) {
    Reports reports;
    auto watcher = watching(reports);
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
    auto watcher = watching(reports);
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

// Counts the whole-folder listings of one watcher.
ReadDirectory countingReader(std::atomic<int> &listings) {
    return [&listings](const QString &path) {
        ++listings;
        return FolderLister::readFolder(path);
    };
}

// Waits for a condition that the watcher's threads meet within moments, looking more often than
// QTest::qWaitFor (which sleeps 10 ms between looks): some tests take hundreds of steps.
bool soon(const std::function<bool()> &condition) {
    QDeadlineTimer deadline(waitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    return true;
}

// One steady look of a watcher on a manual clock, waited for until its outcome is applied.
void steadyLook(ManualTime &time, const Reports &reports,
                double seconds = ScreenshotWatcher::rescanInterval) {
    const int before = reports.looks();
    time.advance(seconds);
    ASSERT_TRUE(soon([&] { return reports.looks() > before; }));
}

// Lets a long while pass on a manual clock, a steady look at a time as it would: the looks run on the I/O
// thread, each arming the next, so one long step of the clock would leave them racing it.
void longWhile(ManualTime &time, const Reports &reports, double seconds) {
    for (double passed = 0; passed < seconds; passed += ScreenshotWatcher::rescanInterval)
        steadyLook(time, reports);
}

// Waits in real time until the folder's last change is old enough for its times to prove that nothing
// changed since (the kernel stamps folders from a coarse clock).
void waitUntilFolderTimesAreTrusted(const QString &folder) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FolderLister::folderStamp(folder).racy; },
                                int(FolderLister::racyWindow * 1000) + waitMs));
}

// Hands inotify's events to the watcher or withholds them, as the test says, on the I/O thread.
struct EventGate {
    std::shared_ptr<std::atomic<EventFate>> fate =
        std::make_shared<std::atomic<EventFate>>(EventFate::Deliver);
    ListerSeams seams(std::optional<bool> eventsComplete = {}) const {
        ListerSeams seams;
        seams.eventFate = [fate = fate](quint32, const QString &) { return fate->load(); };
        seams.eventsComplete = eventsComplete;
        return seams;
    }
    void set(EventFate value) { fate->store(value); }
};

TEST_F(ScreenshotWatcherTest, QuietFolderIsNotListedOnEveryRescan) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    std::atomic<int> listings = 0;
    Reports reports;
    waitUntilFolderTimesAreTrusted(folder);
    auto watcher = makeWatcher(folder, reports, true, countingReader(listings), time, time);
    watcher->start();
    waitForScans(reports, 1);
    EXPECT_EQ(listings.load(), 1);
    // Steady looks of a quiet folder examine the folder alone, well past the interval at which folders
    // on network file systems are listed.
    for (double waited = 0; waited <= ScreenshotWatcher::fullRescanInterval; waited += 1)
        steadyLook(time, reports);
    EXPECT_EQ(listings.load(), 1);
    EXPECT_EQ(reports.availability.last(), true);

    writeBytes(file(QStringLiteral("notes.txt")), "an event makes the next rescan list the folder");
    QTest::qWait(200); // the event reaches the watcher (no outcome is expected before the clock moves)
    steadyLook(time, reports);
    EXPECT_GE(listings.load(), 2);
    waitUntilFolderTimesAreTrusted(folder);
    steadyLook(time, reports); // the listing right after the change may not trust the folder's times
    const int afterChange = listings.load();
    for (int i = 0; i < 5; ++i)
        steadyLook(time, reports);
    EXPECT_EQ(listings.load(), afterChange);

    // And after a long while it is listed regardless.
    longWhile(time, reports, ScreenshotWatcher::safetyRescanInterval);
    EXPECT_EQ(listings.load(), afterChange + 1);
    watcher->stop();
}

// A manual clock that counts the delayed work it runs for objects of one side: the main thread, or the
// threads that look at folders. Installed as an event filter on the watcher, it also counts the queued
// calls that reach it: with the main thread's side, what would wake the main thread.
class Wakeups final : public Scheduler, public QObject {
public:
    enum class Side { mainThread, otherThreads };
    Wakeups(ManualTime &time, Side side)
        : m_time(time)
        , m_side(side) {}
    ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) override {
        const bool onMain = owner && owner->thread() == QCoreApplication::instance()->thread();
        if (owner && onMain == (m_side == Side::mainThread))
            work = [this, work = std::move(work)] {
                ++count;
                work();
            };
        return m_time.after(seconds, owner, std::move(work));
    }
    std::shared_ptr<Alarm> alarm(QObject *owner, std::function<void()> ring) override {
        return m_time.alarm(owner, std::move(ring));
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;

private:
    ManualTime &m_time;
    Side m_side;
};

// Once nothing happens, the I/O thread times the steady looks itself and the main thread sleeps; it hears
// from a look only when something changed, and takes over until the folder is quiet again.
TEST_F(ScreenshotWatcherTest, QuietFolderIsLookedAtWithoutWakingTheMainThread) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Wakeups wakeups(time, Wakeups::Side::mainThread);
    std::atomic<int> listings = 0;
    Reports reports;
    EventGate gate;
    waitUntilFolderTimesAreTrusted(folder);
    auto watcher = makeWatcher(folder, reports, true, countingReader(listings), time, wakeups);
    watcher->setSeams(reports.counting(gate.seams()));
    watcher->installEventFilter(&wakeups);
    watcher->start();
    waitForScans(reports, 1);
    steadyLook(time, reports); // the main thread's last tick hands the looks over
    const int woken = wakeups.count;
    const qsizetype reported = reports.availability.size();
    for (int i = 0; i < 10; ++i)
        steadyLook(time, reports);
    EXPECT_EQ(wakeups.count, woken);
    EXPECT_EQ(reports.availability.size(), reported) << "nothing changed: nothing to report";
    EXPECT_EQ(listings.load(), 1);

    // A file whose events are lost: the next steady look finds the folder changed and lists it, and the
    // main thread settles the file as before.
    gate.set(EventFate::Drop);
    const QString unseen = file(QStringLiteral("unseen.png"));
    writeBytes(unseen, encodedImage(30, 20, Qt::blue));
    QTest::qWait(100);
    steadyLook(time, reports);
    EXPECT_EQ(listings.load(), 2);
    EXPECT_GT(wakeups.count, woken);
    steadyLook(time, reports, ScreenshotWatcher::scanDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(unseen) == 1; }, waitMs));

    // A file inotify reports finished is taken at once, steady looks or not.
    gate.set(EventFate::Deliver);
    waitUntilFolderTimesAreTrusted(folder);
    for (int i = 0; i < 3; ++i)
        steadyLook(time, reports); // quiet again: handed over once more
    const int quietAgain = wakeups.count;
    for (int i = 0; i < 5; ++i)
        steadyLook(time, reports);
    EXPECT_EQ(wakeups.count, quietAgain);
    const QString written = file(QStringLiteral("written.png"));
    writeBytes(written, encodedImage(40, 20, Qt::green));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(written) == 1; }, waitMs));
    EXPECT_EQ(reports.files, (QStringList{unseen, written}));
    EXPECT_TRUE(reports.availability.last());
    watcher->stop();
}

// The stall alarm around quiet looks: each look sets it once and leaves it set, the next look setting it
// again long before it would ring, so a look that returns costs one call to the kernel's timer; it is
// cleared when the folder goes back to its watcher.
class CountingAlarms final : public Scheduler {
public:
    explicit CountingAlarms(ManualTime &time)
        : m_time(time) {}
    ScheduledTask after(double seconds, QObject *owner, std::function<void()> work) override {
        return m_time.after(seconds, owner, std::move(work));
    }
    std::shared_ptr<Alarm> alarm(QObject *owner, std::function<void()> ring) override {
        return std::make_shared<Counted>(m_time.alarm(owner,
                                                      [this, ring = std::move(ring)] {
                                                          ++rings;
                                                          ring();
                                                      }),
                                         *this);
    }
    std::atomic<int> sets = 0, clears = 0, rings = 0;

private:
    class Counted final : public Alarm {
    public:
        Counted(std::shared_ptr<Alarm> alarm, CountingAlarms &counts)
            : m_alarm(std::move(alarm))
            , m_counts(counts) {}
        void set(double seconds) override {
            ++m_counts.sets;
            m_alarm->set(seconds);
        }
        void clear() override {
            ++m_counts.clears;
            m_alarm->clear();
        }

    private:
        std::shared_ptr<Alarm> m_alarm;
        CountingAlarms &m_counts;
    };
    ManualTime &m_time;
};

TEST_F(ScreenshotWatcherTest, AQuietLookSetsItsStallAlarmOnceAndLeavesItToTheNextLook) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    CountingAlarms alarms(time);
    Reports reports;
    EventGate gate;
    waitUntilFolderTimesAreTrusted(folder);
    auto watcher = makeWatcher(folder, reports, true, {}, time, alarms);
    watcher->setSeams(reports.counting(gate.seams()));
    watcher->start();
    waitForScans(reports, 1);
    steadyLook(time, reports); // handed over to the quiet looks
    const int sets = alarms.sets, clears = alarms.clears;
    for (int i = 0; i < 10; ++i)
        steadyLook(time, reports);
    EXPECT_EQ(alarms.sets - sets, 10);
    EXPECT_EQ(alarms.clears, clears) << "a look that returned leaves the alarm to the next one";
    EXPECT_EQ(alarms.rings, 0);

    // A change hands the folder back: its alarm is cleared and never rings for the looks that returned.
    gate.set(EventFate::Drop);
    writeBytes(file(QStringLiteral("unseen.png")), encodedImage(30, 20, Qt::blue));
    QTest::qWait(100);
    steadyLook(time, reports);
    EXPECT_TRUE(soon([&] { return alarms.clears > clears; }));
    time.advance(3 * ScreenshotWatcher::stallTimeout);
    QCoreApplication::processEvents();
    EXPECT_EQ(alarms.rings, 0);
    watcher->stop();
}

// Every quiet folder is looked at once a second, all of them at one wake of one thread, however many
// folders are watched; a folder that changed is handed back to its own watcher alone while the others are
// still looked at.
TEST_F(ScreenshotWatcherTest, SeveralQuietFoldersAreLookedAtInOneWake) {
    constexpr int folders = 3;
    ManualTime time(QDateTime::currentDateTimeUtc());
    Wakeups wakeups(time, Wakeups::Side::otherThreads);
    QMutex mutex;
    QSet<QThread *> lookedFrom;
    std::atomic<bool> recording = false;
    std::vector<Reports> reports(folders);
    std::vector<EventGate> gates(folders);
    std::vector<std::unique_ptr<ScreenshotWatcher>> watchers;
    QStringList paths;
    for (int i = 0; i < folders; ++i)
        paths << tree.make(QStringLiteral("quiet-%1").arg(i));
    for (const QString &path : paths)
        waitUntilFolderTimesAreTrusted(path);
    for (int i = 0; i < folders; ++i) {
        watchers.push_back(makeWatcher(paths.at(i), reports[i], true, {}, time, wakeups));
        ListerSeams seams = gates[i].seams();
        seams.lookStarting = [&] {
            if (recording) {
                const QMutexLocker lock(&mutex);
                lookedFrom.insert(QThread::currentThread());
            }
        };
        watchers.back()->setSeams(reports[i].counting(seams));
        watchers.back()->start();
    }
    ASSERT_TRUE(soon([&] {
        return std::all_of(reports.begin(), reports.end(),
                           [](const Reports &each) { return !each.availability.isEmpty(); });
    })) << "the first listings";
    // The main thread's ticks hand every folder over.
    const auto lookedAtAll = [&](const std::vector<int> &before) {
        return soon([&] {
            for (int i = 0; i < folders; ++i)
                if (reports[i].foundNothing->load() <= before[i])
                    return false;
            return true;
        });
    };
    const auto foundNothing = [&] {
        std::vector<int> counts;
        for (const Reports &each : reports)
            counts.push_back(each.foundNothing->load());
        return counts;
    };
    std::vector<int> before = foundNothing();
    time.advance(ScreenshotWatcher::rescanInterval);
    ASSERT_TRUE(lookedAtAll(before));

    recording = true;
    for (int second = 0; second < 5; ++second) {
        const int woken = wakeups.count;
        before = foundNothing();
        time.advance(ScreenshotWatcher::rescanInterval);
        ASSERT_TRUE(lookedAtAll(before));
        EXPECT_EQ(wakeups.count, woken + 1) << "one wake for " << folders << " folders";
    }
    recording = false;
    EXPECT_EQ(lookedFrom.size(), 1);
    EXPECT_FALSE(lookedFrom.contains(QCoreApplication::instance()->thread()));

    // A file in the middle folder whose events are lost: that folder alone goes back to its watcher, which
    // lists it and takes the file; the other two are still looked at together.
    gates[1].set(EventFate::Drop);
    const QString unseen = paths.at(1) + QStringLiteral("/unseen.png");
    writeBytes(unseen, encodedImage(30, 20, Qt::blue));
    QTest::qWait(100);
    before = foundNothing();
    time.advance(ScreenshotWatcher::rescanInterval);
    ASSERT_TRUE(soon([&] {
        return reports[0].foundNothing->load() > before[0] && reports[2].foundNothing->load() > before[2];
    }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            time.advance(ScreenshotWatcher::scanDelay);
            return reports[1].count(unseen) == 1;
        },
        waitMs));
    EXPECT_TRUE(reports[0].files.isEmpty());
    EXPECT_TRUE(reports[2].files.isEmpty());
    for (auto &watcher : watchers)
        watcher->stop();
}

// Holds every look that starts while `hold` is set until it is let go (and at the latest as it goes).
struct StuckLooks {
    std::atomic<bool> hold = false;
    std::atomic<int> held = 0;
    QSemaphore release;

    void lookStarting() {
        if (hold) {
            ++held;
            release.acquire();
        }
    }
    void letGo() {
        hold = false;
        release.release();
    }
    ~StuckLooks() {
        if (hold)
            letGo();
    }
};

// The I/O thread cannot notice its own look getting stuck (a dead network share): a kernel timer set around
// each steady look rings on the main thread, which reports the folder unavailable until the look returns.
TEST_F(ScreenshotWatcherTest, StuckSteadyLookIsReportedUnavailableAndNothingOverlapsIt) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    StuckLooks stuck;
    waitUntilFolderTimesAreTrusted(folder);
    auto watcher = makeWatcher(folder, reports, true, {}, time, time);
    ListerSeams seams;
    seams.lookStarting = [&] { stuck.lookStarting(); };
    watcher->setSeams(reports.counting(seams));
    watcher->start();
    waitForScans(reports, 1);
    steadyLook(time, reports); // handed over
    steadyLook(time, reports);
    ASSERT_EQ(reports.availability, QList<bool>{true});

    stuck.hold = true;
    time.advance(ScreenshotWatcher::rescanInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.held == 1; }, waitMs));
    time.advance(ScreenshotWatcher::stallTimeout - 0.1);
    EXPECT_EQ(reports.availability, QList<bool>{true});
    time.advance(0.1);
    EXPECT_EQ(reports.availability, (QList<bool>{true, false}));
    time.advance(3 * ScreenshotWatcher::rescanInterval);
    QTest::qWait(50);
    EXPECT_EQ(stuck.held.load(), 1) << "no look starts behind the stuck one";

    stuck.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.availability.last(); }, waitMs));
    EXPECT_EQ(reports.availability, (QList<bool>{true, false, true}));
    // And it goes on looking: a new file still arrives.
    const QString shot = file(QStringLiteral("after.png"));
    writeBytes(shot, encodedImage(20, 20, Qt::red));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 1; }, waitMs));
    watcher->stop();
}

// A look at a folder on a network share may hang; such a folder is looked at on its own watcher's I/O
// thread, so the quiet local folders are still looked at, and the stuck one alone is reported.
TEST_F(ScreenshotWatcherTest, AStuckLookAtANetworkFolderHoldsUpNoOtherFolder) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    const QString remote = tree.make(QStringLiteral("remote"));
    waitUntilFolderTimesAreTrusted(folder);
    waitUntilFolderTimesAreTrusted(remote);
    Reports local;
    Reports network;
    StuckLooks stuck; // lets a look held by a failed check go as the test ends
    auto localWatcher = makeWatcher(folder, local, true, {}, time, time);
    auto networkWatcher = makeWatcher(remote, network, true, {}, time, time);
    ListerSeams seams;
    seams.eventsComplete = false; // a file system where inotify cannot see every change
    seams.lookStarting = [&] { stuck.lookStarting(); };
    networkWatcher->setSeams(network.counting(seams));
    localWatcher->start();
    networkWatcher->start();
    ASSERT_TRUE(soon([&] { return !local.availability.isEmpty() && !network.availability.isEmpty(); }));
    const auto lookAtBoth = [&] {
        const int localBefore = local.looks();
        const int networkBefore = network.looks();
        time.advance(ScreenshotWatcher::rescanInterval);
        return soon([&] { return local.looks() > localBefore && network.looks() > networkBefore; });
    };
    ASSERT_TRUE(lookAtBoth()); // handed over
    ASSERT_TRUE(lookAtBoth());

    stuck.hold = true;
    const int localBefore = local.looks();
    time.advance(ScreenshotWatcher::rescanInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.held == 1; }, waitMs));
    ASSERT_TRUE(soon([&] { return local.looks() > localBefore; }));
    for (int second = 0; second < 3; ++second) {
        const int before = local.looks();
        time.advance(ScreenshotWatcher::rescanInterval);
        ASSERT_TRUE(soon([&] { return local.looks() > before; })) << "the local folder is still looked at";
    }
    EXPECT_EQ(network.availability.last(), false) << "the stuck look is reported";
    EXPECT_EQ(local.availability, QList<bool>{true});

    stuck.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return network.availability.last(); }, waitMs));
    localWatcher->stop();
    networkWatcher->stop();
}

TEST_F(ScreenshotWatcherTest, FolderOnAFileSystemInotifyCannotFullySeeIsListedNowAndThen) {
    std::atomic<int> listings = 0;
    Reports reports;
    EventGate gate;
    const QString shot = file(QStringLiteral("remote.png"));
    writeBytes(shot, encodedImage(20, 20, Qt::red));
    waitUntilFolderTimesAreTrusted(folder);
    ManualTime time(QDateTime::currentDateTimeUtc()); // the file is older than the watcher
    auto watcher = makeWatcher(folder, reports, true, countingReader(listings), time, time);
    watcher->setSeams(reports.counting(gate.seams(false)));
    gate.set(EventFate::Drop);
    watcher->start();
    waitForScans(reports, 1);
    // Rewritten in place by another machine: no event here, and the folder's times stay as they were.
    writeBytes(shot, encodedImage(21, 20, Qt::green));
    for (double waited = 1; waited < ScreenshotWatcher::fullRescanInterval; waited += 1)
        steadyLook(time, reports);
    EXPECT_EQ(listings.load(), 1);
    EXPECT_EQ(reports.count(shot), 0);
    steadyLook(time, reports);
    EXPECT_EQ(listings.load(), 2);
    steadyLook(time, reports, ScreenshotWatcher::scanDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 1; }, waitMs));
    watcher->stop();
}

TEST(FolderListerTest, FileSystemsWhereInotifyMissesChanges) {
    const struct {
        const char *name;
        qint64 type;
        bool complete;
    } table[] = {
        {"ext4", 0xEF53, true},        {"btrfs", 0x9123683E, true}, {"tmpfs", 0x01021994, true},
        {"xfs", 0x58465342, true},     {"NFS", 0x6969, false},      {"CIFS", 0xFF534D42, false},
        {"SMB2", 0xFE534D42, false},   {"FUSE", 0x65735546, false}, {"9P", 0x01021997, false},
        {"vboxsf", 0x786F4256, false},
    };
    for (const auto &row : table)
        EXPECT_EQ(FolderLister::inotifySeesEveryChange(row.type), row.complete) << row.name;
}

// The looks are there for what inotify does not say: each case below withholds its events, and the file
// must still arrive.
TEST_F(ScreenshotWatcherTest, FileWhoseEventsWereLostArrivesByTheFoldersTimes) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    EventGate gate;
    waitUntilFolderTimesAreTrusted(folder);
    auto watcher = makeWatcher(folder, reports, true, {}, time, time);
    watcher->setSeams(reports.counting(gate.seams()));
    watcher->start();
    waitForScans(reports, 1);
    gate.set(EventFate::Drop);
    const QString shot = file(QStringLiteral("unseen.png"));
    writeBytes(shot, encodedImage(30, 20, Qt::blue));
    QTest::qWait(200); // no event reaches the watcher
    steadyLook(time, reports);
    EXPECT_EQ(reports.count(shot), 0) << "first sighting";
    steadyLook(time, reports, ScreenshotWatcher::scanDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 1; }, waitMs));
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, QueueOverflowMakesTheWatcherListTheWholeFolder) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    EventGate gate;
    const QString shot = file(QStringLiteral("rewritten.png"));
    auto watcher = makeWatcher(folder, reports, true, {}, time, time);
    watcher->setSeams(reports.counting(gate.seams()));
    watcher->start();
    waitForScans(reports, 1);
    writeBytes(shot, encodedImage(30, 20, Qt::blue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(shot) == 1; }, waitMs));
    waitUntilFolderTimesAreTrusted(folder);
    steadyLook(time, reports); // the folder's times as they now stand are recorded

    // Rewritten in place (the folder's times do not change) while the kernel's queue overflows.
    gate.set(EventFate::Overflow);
    writeBytes(shot, encodedImage(31, 20, Qt::green));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            time.advance(ScreenshotWatcher::scanDelay);
            return reports.count(shot) == 2;
        },
        waitMs));

    // The same rewrite with its events simply lost leaves nothing to notice but the occasional whole listing.
    gate.set(EventFate::Drop);
    writeBytes(shot, encodedImage(32, 20, Qt::red));
    for (int i = 0; i < 5; ++i)
        steadyLook(time, reports);
    EXPECT_EQ(reports.count(shot), 2);
    longWhile(time, reports, ScreenshotWatcher::safetyRescanInterval);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            time.advance(ScreenshotWatcher::scanDelay);
            return reports.count(shot) == 3;
        },
        waitMs));
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, FolderReplacedUnseenIsWatchedAnew) {
    ManualTime time(QDateTime::currentDateTimeUtc());
    Reports reports;
    EventGate gate;
    auto watcher = makeWatcher(folder, reports, true, {}, time, time);
    watcher->setSeams(reports.counting(gate.seams()));
    watcher->start();
    waitForScans(reports, 1);
    waitUntilFolderTimesAreTrusted(folder);
    steadyLook(time, reports);

    // Another folder takes the path (as a restore or a mount over it would), and no event says so.
    gate.set(EventFate::Drop);
    ASSERT_TRUE(QFile::rename(folder, tree.path(QStringLiteral("watched-old"))));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString first = file(QStringLiteral("in-the-new-folder.png"));
    writeBytes(first, encodedImage(30, 20, Qt::blue));
    gate.set(EventFate::Deliver);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            time.advance(ScreenshotWatcher::scanDelay);
            return reports.count(first) == 1;
        },
        waitMs));
    EXPECT_TRUE(reports.availability.last());

    // The watch now follows the new folder: a finished file is taken on its event alone, the clock standing.
    const QString second = file(QStringLiteral("second.png"));
    writeBytes(second, encodedImage(31, 20, Qt::green));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(second) == 1; }, waitMs));
    // And the old folder is no longer watched.
    writeBytes(tree.path(QStringLiteral("watched-old/stray.png")), encodedImage(31, 20, Qt::red));
    QTest::qWait(200);
    EXPECT_EQ(reports.files, (QStringList{first, second}));
    watcher->stop();
}

TEST_F(ScreenshotWatcherTest, DeletedFolderIsUnavailableUntilRecreated) {
    Reports reports;
    auto watcher = watching(reports);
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
    auto watcher = watching(reports);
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
    auto watcher = watching(reports);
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
    // The desktop lies in the test run's home, so a repeated run finds the last run's files there.
    const QString desktop = ScreenshotWatcher::desktop();
    QDir(desktop).removeRecursively();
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
    waitUntilFolderTimesAreTrusted(folder);
    watcher->start();
    // Each step runs the due rescans: exactly one look per second of manual time.
    auto step = [&] { steadyLook(time, reports); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.changes == 1; }, waitMs));
    for (int i = 0; i < 12; ++i)
        step();
    EXPECT_TRUE(reports.files.isEmpty());
    const int looks = reports.looks();
    time.advance(ScreenshotWatcher::rescanInterval / 2); // given up: no quick rescan any more
    QTest::qWait(100);
    EXPECT_EQ(reports.looks(), looks);
    const int changes = reports.changes;
    time.advance(ScreenshotWatcher::rescanInterval / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.looks() > looks; }, waitMs));
    EXPECT_EQ(reports.changes, changes) << "nothing left to examine: the owner is not called";

    writeBytes(path, png); // rewritten: a new stamp, and now complete; its writer closed it
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(path) == 1; }, waitMs));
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

// A folder whose listing never returns (a dead network share) does not hold up the watcher's teardown: its
// I/O thread is left to finish on its own, and nothing it reports later reaches anyone.
TEST_F(ScreenshotWatcherTest, AWatcherWhoseListingNeverReturnsIsLeftBehindAtTeardown) {
    StuckListing share(tree.path(QStringLiteral("share.fifo")));
    Reports reports;
    auto watcher = makeWatcher(folder, reports, true, share.reader(folder));
    watcher->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return share.entered() == 1; }, waitMs));

    watcher.reset(); // returns although the listing is still blocked
    EXPECT_FALSE(share.guardFired()) << "teardown waited for the stuck listing";
    share.finish();
    QTest::qWait(100); // the abandoned thread's outcome arrives, if at all, after its watcher is gone
    EXPECT_EQ(reports.changes, 0);
    EXPECT_TRUE(reports.files.isEmpty());
}

namespace {
QStringList *capturedWarnings = nullptr;
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (capturedWarnings && type == QtWarningMsg)
        *capturedWarnings << message;
}
} // namespace

// A file whose name is not valid UTF-8 cannot be handed on by name; it is skipped with one warning in the log
// (not one a second), and the files beside it are received as usual.
TEST_F(ScreenshotWatcherTest, AFileWhoseNameIsNotUtf8IsSkippedWithAWarningOnce) {
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    Reports reports;
    auto watcher = watching(reports);

    const QByteArray badName = QFile::encodeName(folder) + "/shot-\xff\xfe.png";
    const QByteArray png = encodedImage(20, 10, Qt::red);
    const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
    ::close(fd);
    const QString good = file(QStringLiteral("good.png"));
    writeBytes(good, png);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count(good) == 1; }, waitMs));
    waitForScans(reports, 3);
    watcher->stop();
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;

    EXPECT_EQ(reports.files, QStringList{good});
    const QStringList aboutIt = warnings.filter(QStringLiteral("not valid UTF-8"));
    ASSERT_EQ(aboutIt.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(aboutIt[0].contains(QStringLiteral("shot-%FF%FE.png"))) << aboutIt[0].toStdString();
}

// The "is it finished" check looks at a file's ends and headers only: a FIFO is refused at once, a huge
// sparse file is judged without being read, and what a still-growing file lacks is noticed.
TEST_F(ScreenshotWatcherTest, CompletenessIsJudgedFromTheEndsWithoutReadingWholeFiles) {
    const QByteArray png = encodedImage(200, 100, Qt::darkGreen);
    const QByteArray jpeg = encodedImage(200, 100, Qt::darkGreen, "JPEG", 90);
    const QByteArray exifThumbnail = [&] {
        // An APP1 segment carrying a whole small JPEG (with its own EOI) right after SOI.
        const QByteArray thumbnail = encodedImage(8, 8, Qt::red, "JPEG");
        const int length = int(thumbnail.size()) + 2 + 6;
        return QByteArray("\xff\xd8\xff\xe1", 4) + char(length >> 8) + char(length) +
               QByteArray("Exif\0\0", 6) + thumbnail;
    }();
    const qsizetype eoi = jpeg.lastIndexOf(QByteArray("\xff\xd9", 2));
    const struct {
        const char *name;
        QByteArray bytes;
        bool complete;
    } table[] = {
        {"whole PNG", png, true},
        {"PNG without its last chunk", png.chopped(12), false},
        {"PNG with bytes after IEND", png + QByteArray(100, 'x'), true},
        {"whole JPEG", jpeg, true},
        {"JPEG cut in its scan", jpeg.left(jpeg.size() * 2 / 3), false},
        {"JPEG with a trailer larger than the window", jpeg + QByteArray(200'000, '\0'), true},
        {"JPEG ending inside an embedded thumbnail", exifThumbnail, false},
        {"JPEG with a thumbnail, cut in its scan", exifThumbnail.left(4) + jpeg.mid(2, eoi / 2), false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const QString path =
            file(QStringLiteral("check.") + (row.bytes.startsWith("\x89PNG") ? "png" : "jpg"));
        QFile::remove(path);
        writeBytes(path, row.bytes);
        EXPECT_EQ(isCompleteImageFile(path), row.complete);
    }

    const QString fifo = file(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(isCompleteImageFile(fifo)) << "returns at once instead of waiting for a writer";
    const QString sparse = file(QStringLiteral("sparse.jpg"));
    writeBytes(sparse, jpeg.left(jpeg.size() / 2));
    {
        QFile grown(sparse);
        ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
        ASSERT_TRUE(grown.resize(qint64(4) << 30)); // 4 GiB of holes after half a scan
    }
    EXPECT_FALSE(isCompleteImageFile(sparse));
}

// At the first listing the owner is asked once about every image that was there before the watcher, also when
// there is none; only what it chooses is delivered, as it is for new files, and nothing else of the old ones.
TEST_F(ScreenshotWatcherTest, TheOwnerChoosesAtStartWhichEarlierFilesToTake) {
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        writeBytes(file(QString::fromLatin1(name)), encodedImage(12, 8, Qt::cyan));
        QTest::qWait(5); // distinct birth times
    }
    writeBytes(file(QStringLiteral("notes.txt")), "not an image");
    QThread::msleep(2); // the watcher comes after them

    Reports reports;
    auto watcher = makeWatcher(folder, reports);
    QList<ScreenshotWatcher::StartFiles> asked;
    watcher->chooseAtStart = [&](const ScreenshotWatcher::StartFiles &files) {
        asked << files;
        return QStringList{file(QStringLiteral("c.png")), file(QStringLiteral("a.png"))};
    };
    watcher->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.files.size() == 2; }, waitMs));
    waitForScans(reports, 2);
    EXPECT_EQ(reports.files, (QStringList{file("a.png"), file("c.png")})) << "delivered in the order made";
    ASSERT_EQ(asked.size(), 1);
    QStringList offered;
    for (const auto &[path, modified] : asked[0]) {
        offered << path;
        EXPECT_GT(modified, 0);
    }
    offered.sort();
    EXPECT_EQ(offered, (QStringList{file("a.png"), file("b.png"), file("c.png")}));

    // An empty folder is asked about too, so that its owner learns it has been seen.
    Reports emptyReports;
    const QString empty = tree.make(QStringLiteral("empty"));
    auto emptyWatcher = makeWatcher(empty, emptyReports);
    int emptyAsks = 0;
    emptyWatcher->chooseAtStart = [&](const ScreenshotWatcher::StartFiles &files) {
        emptyAsks += files.isEmpty();
        return QStringList();
    };
    emptyWatcher->start();
    waitForScans(emptyReports, 1);
    EXPECT_EQ(emptyAsks, 1);
}
