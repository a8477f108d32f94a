#include "QuietFolders.h"

#include "FolderLister.h"
#include "Log.h"
#include "MainThread.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

// The looking side, on the thread that looks. Every call arrives queued, every hand-back leaves by a signal.
class QuietFolderLooker : public QObject {
    Q_OBJECT
public:
    QuietFolderLooker(Clock &clock, Scheduler &scheduler, std::shared_ptr<std::atomic<bool>> closing)
        : m_clock(clock)
        , m_scheduler(scheduler)
        , m_closing(std::move(closing)) {}
    ~QuietFolderLooker() override { m_timer.cancel(); }

    void look(quint64 client, QuietFolder folder) {
        forget(client);
        m_folders.push_back({client, std::move(folder)});
        arm(); // before the look: whoever waits for the look may move a test's clock on at once
        if (stillQuiet(m_folders.back().folder))
            return;
        handBack(std::prev(m_folders.end()));
    }

    void end(quint64 client, quint64 reading) {
        const auto found = std::find_if(m_folders.begin(), m_folders.end(), [&](const Served &served) {
            return served.client == client && served.folder.reading == reading;
        });
        if (found == m_folders.end())
            return;
        clearAlarm(*found);
        m_folders.erase(found);
        disarmWhenIdle();
    }

Q_SIGNALS:
    void handedBack(quint64 client, quint64 session, quint64 reading);

private:
    struct Served {
        quint64 client = 0;
        QuietFolder folder;
    };

    void forget(quint64 client) {
        std::erase_if(m_folders, [&](const Served &served) {
            if (served.client != client)
                return false;
            clearAlarm(served);
            return true;
        });
    }

    static void clearAlarm(const Served &served) {
        if (served.folder.stallAlarm)
            served.folder.stallAlarm->clear();
    }

    // One look at the folder itself. False when the watcher must take the folder back: its whole listing is
    // due, the folder changed or went, or the look outlasted its limit (the watcher said so meanwhile).
    //
    // The stall alarm is set at each look and left set after it: the next look, a wake later and well within
    // the stall timeout, sets it again, so a look that returns costs one call to the kernel's timer rather
    // than two. A ring after a look that returned finds nothing in flight and does nothing; the alarm is
    // cleared when the folder goes back to its watcher.
    bool stillQuiet(const QuietFolder &folder) {
        if (folder.wholeDue.isValid() && m_clock.now() >= folder.wholeDue)
            return false;
        if (folder.inFlight)
            folder.inFlight->reading = folder.reading;
        if (folder.stallAlarm)
            folder.stallAlarm->set(folder.stallTimeout);
        if (folder.seams.lookStarting)
            folder.seams.lookStarting();
        const FolderStamp stamp = FolderLister::folderStamp(folder.folder);
        if (folder.stallAlarm && folder.interval >= folder.stallTimeout)
            folder.stallAlarm->clear(); // the next look would come too late to set it again
        const bool overdue =
            folder.inFlight && (folder.inFlight->reading.exchange(0) & SteadyLookInFlight::overdueFlag);
        if (overdue || !stamp.unchangedSince(folder.folderStamp))
            return false;
        if (folder.seams.foundNothing)
            folder.seams.foundNothing();
        return true;
    }

    // Every folder served, one after the other, at one wake.
    void tick() {
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (*m_closing)
                return;
            if (stillQuiet(it->folder))
                ++it;
            else
                it = handBack(it);
        }
    }

    std::vector<Served>::iterator handBack(std::vector<Served>::iterator it) {
        const Served served = std::move(*it);
        clearAlarm(served);
        it = m_folders.erase(it);
        disarmWhenIdle();
        Q_EMIT handedBack(served.client, served.folder.session, served.folder.reading);
        return it;
    }

    void disarmWhenIdle() {
        if (!m_folders.empty())
            return;
        m_timer.cancel(); // nothing left to look at: nothing wakes this thread
        m_timer = {};
    }

    // One repeating timer while any folder is served; each wait counts from the start of the wake before it.
    void arm() {
        if (m_folders.empty() || m_timer.isPending() || *m_closing)
            return;
        m_timer = m_scheduler.every(m_folders.front().folder.interval, this, [this] {
            if (QThread::currentThread() == thread())
                tick();
            else // a test's clock runs it on its own thread
                QMetaObject::invokeMethod(
                    this, [this] { tick(); }, Qt::QueuedConnection);
        });
    }

    Clock &m_clock;
    Scheduler &m_scheduler;
    const std::shared_ptr<std::atomic<bool>> m_closing;
    std::vector<Served> m_folders; // in the order they were handed over
    ScheduledTask m_timer;
};

std::shared_ptr<QuietFolders> QuietFolders::shared(Clock &clock, Scheduler &scheduler) {
    static QHash<QPair<Clock *, Scheduler *>, std::weak_ptr<QuietFolders>> registry;
    const QPair<Clock *, Scheduler *> key(&clock, &scheduler);
    if (std::shared_ptr<QuietFolders> found = registry.value(key).lock())
        return found;
    std::shared_ptr<QuietFolders> made(new QuietFolders(clock, scheduler));
    registry.insert(key, made);
    return made;
}

QuietFolders::QuietFolders(Clock &clock, Scheduler &scheduler)
    : m_closing(std::make_shared<std::atomic<bool>>(false)) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_ownThread = new QThread;
    m_ownThread->setObjectName(QStringLiteral("quiet-folders"));
    m_looker = new QuietFolderLooker(clock, scheduler, m_closing);
    m_looker->moveToThread(m_ownThread);
    QObject::connect(m_ownThread, &QThread::finished, m_looker, &QObject::deleteLater);
    // A thread left behind at teardown (a look that does not return) frees itself once the look is back.
    QObject::connect(m_ownThread, &QThread::finished, m_ownThread, &QObject::deleteLater);
    m_ownThread->start(QThread::LowPriority);
}

QuietFolders::QuietFolders(Clock &clock, Scheduler &scheduler, QThread *thread)
    : m_closing(std::make_shared<std::atomic<bool>>(false)) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_looker = new QuietFolderLooker(clock, scheduler, m_closing);
    m_looker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, m_looker, &QObject::deleteLater);
}

QuietFolders::~QuietFolders() {
    *m_closing = true;
    if (!m_ownThread)
        return; // the looker goes with its watcher's thread
    m_ownThread->quit();
    if (m_ownThread->wait(QDeadlineTimer(qint64(teardownWait * 1000)))) {
        delete m_ownThread; // also drops its pending deleteLater
        return;
    }
    qCWarning(lcWatcher) << "Quiet folders: a look still running at teardown; not waiting for it";
}

quint64 QuietFolders::newClient() {
    static std::atomic<quint64> last = 0;
    return ++last;
}

void QuietFolders::connectClient(quint64 client, QObject *context,
                                 std::function<void(quint64 session, quint64 reading)> handBack) {
    VORMELIC_MAIN_THREAD_ONLY();
    QObject::connect(
        m_looker, &QuietFolderLooker::handedBack, context,
        [client, handBack = std::move(handBack)](quint64 from, quint64 session, quint64 reading) {
            if (from == client)
                handBack(session, reading);
        },
        Qt::QueuedConnection);
}

void QuietFolders::look(quint64 client, QuietFolder folder) {
    VORMELIC_MAIN_THREAD_ONLY();
    QuietFolderLooker *looker = m_looker;
    QMetaObject::invokeMethod(
        looker,
        [looker, client, folder = std::move(folder)]() mutable { looker->look(client, std::move(folder)); },
        Qt::QueuedConnection);
}

void QuietFolders::end(quint64 client, quint64 reading) {
    VORMELIC_MAIN_THREAD_ONLY();
    QuietFolderLooker *looker = m_looker;
    QMetaObject::invokeMethod(
        looker, [looker, client, reading] { looker->end(client, reading); }, Qt::QueuedConnection);
}

#include "QuietFolders.moc"
